#pragma once
// Fetching the pictures an export left out, later, into the same file. Each picture the record
// names comes from the address it kept; when that is refused or does not give the picture, from
// the item's page read again by its id, as the marketplace shows it now, at the same position. The
// 新图片 cells of the items that gained pictures and the record are then rewritten through new
// files renamed into place, the CSV first, under the export file lock: a stop at any moment leaves
// the old pair or the new one (between the two renames the new record waits beside the old one
// and is read in its place; the next fetch finishes the rename). Any thread; throws nothing.

#include <functional>
#include <string>
#include <vector>

#include "export/export_record.h"

namespace luxi::exporting {

enum class FetchOutcome {
  kDone,         // every picture left out was tried; the files hold those that came
  kHeld,         // another export writes the file: nothing done
  kUnreadable,   // the CSV cannot be read: nothing done
  kNoRecord,     // no record describes the CSV, so none of its pictures is known to be left out
  kWriteFailed,  // a picture or a rewritten file could not be written: the files are as they were
  kStopped,      // the stop seam ended it between two steps, as a kill would (tests)
};

struct FetchReport {
  FetchOutcome outcome = FetchOutcome::kDone;
  std::vector<MissingPicture> fetched = {};       // now in the file, with the address each came from
  std::vector<MissingPicture> stillMissing = {};  // `why` says what this try met (GBK)
  bool refused = false;       // an item page was the block or verification page: the pictures
  bool verification = false;  // after it were not tried (verification: it was that page)
};

// Fetches the pictures the record in `pictureFolder` says were left out of `csvPath`, adding a run
// log line for each (fetched, or still missing and why).
FetchReport fetchMissingPictures(const std::string& csvPath, const std::string& pictureFolder);

// The steps of the rewrite, in order; the seam below may end the fetch after any of them.
enum class RewriteStep { kPicturesSaved, kRecordWritten, kCsvWritten, kCsvRenamed, kRecordRenamed };
// For tests: `goOn` is asked after each step and ends the fetch (kStopped) when it says false,
// leaving every file as it is then. Empty: always go on.
void setRewriteStepSeam(std::function<bool(RewriteStep)> goOn);

// The 补全图片 offer at the end of an export: posts the closing message `gbkText`; when pictures
// were left out of `csvPath` (empty: none) it offers 补全图片, which fetches them on a thread of its
// own once the ending export has let go of the file, told in the run log and a closing message.
void tellExportEnd(const std::string& gbkText, const std::string& csvPath);

}  // namespace luxi::exporting
