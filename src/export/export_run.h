#pragma once
// The export run: the button 按钮下载 starts and stops it; five workers take the waiting rows of the
// item list one at a time, capture each item and append its line to the export file.
//
// A run ends by itself once every row has been written (none waiting, none being captured).
// A row whose capture fails goes back to waiting and is retried after a growing pause.

#include <functional>
#include <string>

namespace luxi::exporting {

inline constexpr int kExportWorkers = 5;

// The click on 按钮下载 (UI thread): starts a run, asking for the file, or stops the running one.
void onDownloadClicked();

// How a run treats an export file that already holds items of an earlier run.
enum class ExportStart {
  kAfresh,    // the file is replaced and the pictures of the earlier run removed
  kContinue,  // the items in the file and its record stay and their rows count as written; without
              // such items the run starts afresh
};

// Starts a run into `csvPath` (a file system path) without asking: prepares the picture folder,
// writes the header (or keeps the file to continue it) and starts the workers. False, after
// telling the user, when it cannot start; a refused start leaves an existing export file and its
// pictures as they were.
bool startExport(const std::string& csvPath, ExportStart start = ExportStart::kAfresh);

// The stop steps: back to idle; workers finish the capture they are in and end. The item-list
// commands come back when the last of them has ended.
void stopExport();

// The picture folder of an export file: its path without the last four bytes (".csv"), beside
// it. Empty when the file's name has no more than those four bytes, since the folder would then
// be the one the file is in.
std::string pictureFolderFor(const std::string& csvPath);

// Gives a taken row back: error line in the run log, row waiting again after its pause. Item
// capture calls this when a page download comes back empty.
void giveRowBack(int row);

// How a run treats rows that keep failing. The window retries until the user stops; a script
// wants an end: after `maxFailuresPerRow` failed captures (0: no limit) the row is given up and
// `onGivenUp` is told (on the worker's thread).
struct ExportPolicy {
  int maxFailuresPerRow = 0;
  std::function<void(int row)> onGivenUp;
};
void setExportPolicy(ExportPolicy policy);

struct ExportReport {
  bool running = false;    // workers may still be busy
  bool completed = false;  // the last run wrote every row
  bool fileError = false;  // the last run stopped because a file could not be written
  int written = 0;         // lines appended in the last run
  int resumed = 0;         // rows the last run found written already (continuing a file)
  int givenUp = 0;
};
ExportReport exportReport();

// Binds 按钮下载 to onDownloadClicked.
void registerExportCommands();

}  // namespace luxi::exporting
