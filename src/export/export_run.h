#pragma once
// The export run: the button 按钮下载 starts and stops it; five workers take the waiting rows of the
// item list one at a time, capture each item and append its line to the export file.
//
// A run ends by itself once every row has been written (none waiting, none being captured).
// A row whose capture fails goes back to waiting and is retried after a growing pause.

#include <functional>
#include <string>
#include <vector>

#include "export/export_record.h"
#include "export/export_rules.h"

namespace luxi::exporting {

inline constexpr int kExportWorkers = 5;

// The click on 按钮下载 (UI thread): starts a run, asking for the file, or stops the running one.
void onDownloadClicked();

// How a run treats an export file that already holds items of an earlier run.
enum class ExportStart {
  kAfresh,     // the file is replaced and the pictures of the earlier run removed; refused when its
               // export is unfinished, so that no item is lost by a rerun
  kContinue,   // the items in the file and its record stay and their rows count as written;
               // refused when the file holds items the list does not (another export's); without
               // such items the run starts afresh
  kOverwrite,  // as kAfresh, also over an unfinished export, whose items lose their exported mark
               // in the shop history (they are in no file now)
};

// How a start went. The refusals leave the export file and its pictures as they were.
enum class StartOutcome {
  kStarted,
  kFailed,      // told to the user
  kUnfinished,  // kAfresh into a file whose export is unfinished; not told
  kOtherWork,   // kContinue into a file that holds items of another list; not told
  kHeld,        // another export writes the file; told, naming it
};
struct Started {
  StartOutcome outcome = StartOutcome::kFailed;
  explicit operator bool() const { return outcome == StartOutcome::kStarted; }
};

// Whether another export writes `csvPath` now; told, naming the file, when it does.
bool exportFileHeld(const std::string& csvPath);

// The keys (itemKey) of the item list's rows, each once, in row order.
std::vector<std::string> listKeys();

// Starts a run into `csvPath` (a file system path) without asking: takes the file's lock, prepares
// the picture folder, writes the header (or keeps the file to continue it) and starts the workers.
// The lock is held until the last worker has ended. Every line is written with `rules`, which the
// record keeps.
Started startExport(const std::string& csvPath, ExportStart start = ExportStart::kAfresh,
                    const ExportRules& rules = {});

// The stop steps: back to idle; workers finish the capture they are in and end. The item-list
// commands come back when the last of them has ended.
void stopExport();

// The picture folder of an export file: its path without the last four bytes (".csv"), beside
// it. Empty when the file's name has no more than those four bytes, since the folder would then
// be the one the file is in.
std::string pictureFolderFor(const std::string& csvPath);

// Gives a taken row back: error line in the run log saying `why` (GBK, whyNotRead's words; empty
// or a server error: "下载宝贝服务器错误"), row waiting again after its pause, or given up once it
// has failed as often as the policy allows. Item capture calls this when a page could not be read.
void giveRowBack(int row, const std::string& why = {});
// Gives a taken row up at once, for a failure that no later try can mend (a row without a link, an
// address off the marketplace): the run log tells "<title>  <reason>，已放弃" and the address when
// given (GBK); counted and told like a row that failed too often.
void giveRowUp(int row, const std::string& reason, const std::string& address = {});

// How often a row is tried before it is given up, in the window and by default on the command line.
inline constexpr int kDefaultRowTries = 5;

// How a run treats rows that keep failing: after `maxFailuresPerRow` failed captures (0: no
// limit) the row is given up and `onGivenUp` is told (on the worker's thread), with the reason
// when it was given up at once (GBK), empty after its failed captures.
struct ExportPolicy {
  int maxFailuresPerRow = kDefaultRowTries;
  std::function<void(int row, const std::string& reason)> onGivenUp;
};
void setExportPolicy(ExportPolicy policy);

struct ExportReport {
  bool running = false;    // workers may still be busy
  bool completed = false;  // the last run wrote every row, each with all its pictures
  bool fileError = false;  // the last run stopped because a file could not be written
  int written = 0;         // lines appended in the last run
  int resumed = 0;         // rows the last run found written already (continuing a file)
  int givenUp = 0;
  bool blocked = false;    // the last run stopped at the marketplace's block page
  bool verification = false;  // with blocked: it was the verification page, not the block page
  bool unreachable = false;  // the last run stopped because nothing answered its requests
  int repeats = 0;          // rows of an item already in the file, not written again
  // Links of the items the last run wrote with pictures left out, each such picture, and the
  // links of the items whose page shows no picture at all.
  std::vector<std::string> picturesLeftOut;
  std::vector<MissingPicture> missingPictures;
  std::vector<std::string> withoutPictures;
};
ExportReport exportReport();

// Binds 按钮下载 to onDownloadClicked.
void registerExportCommands();

}  // namespace luxi::exporting
