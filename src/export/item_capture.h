#pragma once
// Item capture: one taken row of the item list becomes one line of the export file, with the
// item's pictures saved into the picture folder.

#include <string>
#include <string_view>
#include <vector>

#include "export/export_record.h"
#include "export/export_rules.h"
#include "web/page_reader.h"

namespace luxi::exporting {

enum class CaptureOutcome {
  kLine,         // the line is ready to be appended
  kGivenBack,    // a page could not be downloaded: error line logged, row waiting again (or given
                 // up), the pictures this capture saved removed
  kWriteFailed,  // a picture file could not be written (full disk, folder gone)
  kBlocked,      // a page was the marketplace's block page: the row is still taken and no file of
                 // this capture is left; the run stops
};

struct CaptureResult {
  CaptureOutcome outcome = CaptureOutcome::kGivenBack;
  std::string line;  // with kLine: the CSV line, CR LF included
  std::vector<MissingPicture> missing = {};  // with kLine: pictures left out, each told in the run log
  std::vector<std::string> pictureFiles = {};  // with kLine: the pictures saved for the line
  bool noPictures = false;  // the item page shows no picture at all (told in the run log)
  bool verification = false;  // with kBlocked: the page was the verification page, not the block page
};

// Captures row `row` of the item list into pictures under `pictureFolder` (a file system path).
// A picture that still fails after its own tries is left out of the line (no file, no 新图片
// entry) with an error line naming the item, the picture's address and why; the item is written
// without it. Only a fault of the item's own pages gives the row back.
// The line is written with `rules`.
CaptureResult captureItem(int row, const std::string& pictureFolder, const ExportRules& rules = {});

// What makes each page of an item the page asked for: the full pattern of the value read from it
// matches. The item page: its name heading, as the 宝贝名称 rule and link adding read it. The
// description page: "var desc='…';". The item-info page: "location:'…',".
bool isItemPage(std::string_view page);
bool isDescriptionPage(std::string_view page);
bool isItemInfoPage(std::string_view page);

// The read policy of each page of an item: one try (the row's own schedule tries again), the page
// whole and holding its value, the block and verification pages looked for.
enum class CapturePage { item, description, itemInfo };
const web::ReadPolicy& capturePolicy(CapturePage page);

// Every download of item capture: cookie text "1", so the marketplace's stored cookies are left
// alone. An empty address is no connection, without a request.
web::PageRead readForCapture(const std::string& address, const web::ReadPolicy& policy);

}  // namespace luxi::exporting
