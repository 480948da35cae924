#pragma once
// Item capture: one taken row of the item list becomes one line of the export file, with the
// item's pictures saved into the picture folder.

#include <string>

namespace luxi::exporting {

enum class CaptureOutcome {
  kLine,         // the line is ready to be appended
  kGivenBack,    // a page could not be downloaded: error line logged, row waiting again (or given
                 // up), the pictures this capture saved removed
  kWriteFailed,  // a picture file could not be written (full disk, folder gone)
};

struct CaptureResult {
  CaptureOutcome outcome = CaptureOutcome::kGivenBack;
  std::string line;  // with kLine: the CSV line, CR LF included
};

// Captures row `row` of the item list into pictures under `pictureFolder` (a file system path).
// A picture that stays bad is left out of the line (no file, no 新图片 entry) with an error line
// naming the item and the picture's address.
CaptureResult captureItem(int row, const std::string& pictureFolder);

// Every download of item capture: cookie text "1", so the marketplace's stored cookies are left
// alone. The reply body only when it arrived whole with a 2xx status; empty otherwise, and for an
// empty address.
std::string downloadForCapture(const std::string& address);

// Downloads an item-capture page as text. A failed download or an empty page gives the row back:
// error line in the run log, row waiting again.
std::string fetchItemPage(const std::string& address, int row);

}  // namespace luxi::exporting
