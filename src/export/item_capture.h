#pragma once
// Item capture: one taken row of the item list becomes one line of the export file, with the
// item's pictures saved into the picture folder.

#include <string>

namespace luxi::exporting {

enum class CaptureOutcome {
  kLine,         // the line is ready to be appended
  kGivenBack,    // a page could not be downloaded: error line logged, row waiting again
  kWriteFailed,  // a picture file could not be written (full disk, folder gone)
};

struct CaptureResult {
  CaptureOutcome outcome = CaptureOutcome::kGivenBack;
  std::string line;  // with kLine: the CSV line, CR LF included
};

// Captures row `row` of the item list into pictures under `pictureFolder` (a file system path).
CaptureResult captureItem(int row, const std::string& pictureFolder);

// Downloads an item-capture page (cookie text "1", so the marketplace's stored cookies are left
// alone). An empty reply gives the row back: error line in the run log, row waiting again.
std::string fetchItemPage(const std::string& address, int row);

}  // namespace luxi::exporting
