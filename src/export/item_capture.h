#pragma once
// Item capture: one taken row of the item list becomes one line of the export file, with the
// item's pictures saved into the picture folder.

#include <string>
#include <vector>

#include "export/export_record.h"
#include "export/export_rules.h"
#include "export/picture_names.h"

namespace luxi::exporting {

enum class CaptureOutcome {
  kLine,         // the line is ready to be appended
  kNotRead,      // a page of the item could not be read (`why`, `transient`); the pictures this
                 // capture saved are removed
  kWriteFailed,  // a picture file could not be written (full disk, folder gone)
  kBlocked,      // a page was the marketplace's block page or its verification page: no file of
                 // this capture is left
};

// What a capture came to. It changes nothing of the run (no log line, no count, no row value):
// the run decides what to do with it.
struct CaptureResult {
  CaptureOutcome outcome = CaptureOutcome::kNotRead;
  std::string line;  // with kLine: the CSV line, CR LF included
  std::vector<MissingPicture> missing = {};  // with kLine: pictures left out after their own tries
  std::vector<std::string> pictureFiles = {};  // with kLine: the pictures saved for the line
  bool noPictures = false;  // with kLine: the item page shows no picture at all
  std::string cutTitle = {};  // with kLine: the title as the rules cut it to 60 bytes, when they did (GBK)
  bool verification = false;  // with kBlocked: the page was the verification page, not the block page
  // With kNotRead: whether a later try may read it (a passing fault), the words for why (GBK,
  // whyNotRead's words, or the reason no try ever could), and for a fault no try can mend, the
  // address that cannot be read (empty when there is none: an item without a link).
  bool transient = true;
  std::string why = {};
  std::string address = {};
};

// Captures the item at `link` into pictures under `pictureFolder` (a file system path), each
// named anew against `usedPictureNames`. A picture that still fails after its own tries is left
// out of the line (no file, no 新图片 entry) and named in `missing`; the item is written without
// it. Only a fault of the item's own pages, or a picture file not written, costs the line. The
// line is written with `rules`.
CaptureResult captureItem(const std::string& link, const std::string& pictureFolder,
                          exporting::TextSet& usedPictureNames, const ExportRules& rules = {});

}  // namespace luxi::exporting
