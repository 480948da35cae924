#pragma once
// The export run: the button 按钮下载 starts and stops it; five workers take the waiting rows of the
// item list one at a time, capture each item and append its line to the export file.
//
// Each start makes an ExportRun that owns everything of that run: its file, picture folder, used
// picture names, counters, retry schedule, record and locks. A worker holds the run it was started
// for, so nothing it does late reaches the next run. The window's click and `luxi export` start a
// run through the same entry (startExport), and both read its progress and its end from the run;
// captions and the status line only show them (export/export_presenter.h).
//
// A run ends by itself once every row has been written (none waiting, none being captured).
// A row whose capture fails goes back to waiting and is retried after a growing pause. Every end
// tells the whole file (export/file_summary.h), the parts an earlier run wrote included.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "export/export_files.h"
#include "export/export_record.h"
#include "export/export_rules.h"
#include "export/file_summary.h"
#include "export/picture_names.h"
#include "export/retry_schedule.h"
#include "model/run_log.h"
#include "web/wake_signal.h"

namespace luxi::exporting {

inline constexpr int kExportWorkers = 5;

struct CaptureResult;
struct Started;

// The click on 按钮下载 (UI thread): stops the run that takes rows, else starts one, asking for the
// file.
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

// How often a row is tried before it is given up, in the window and by default on the command line.
inline constexpr int kDefaultRowTries = 5;

// How a run treats rows that keep failing: after `maxFailuresPerRow` failed captures (0: no
// limit) the row is given up and `onGivenUp` is told (on the worker's thread), with the reason
// when it was given up at once (GBK), empty after its failed captures.
struct ExportPolicy {
  int maxFailuresPerRow = kDefaultRowTries;
  std::function<void(int row, const std::string& reason)> onGivenUp;
};
// The policy of the runs started from now on (each run keeps the one it started with).
void setExportPolicy(ExportPolicy policy);

// What one start asks for.
struct ExportRequest {
  std::string csvPath;  // a file system path
  ExportStart start = ExportStart::kAfresh;
  // The window shows an end that the run log tells in a message box as well; the command line,
  // which shows the log's lines, says it once.
  bool boxForLoggedEnd = true;
  // Every line is written with these rules, which the record keeps.
  ExportRules rules = {};
  // The caller tells a whole end itself (a queue's row): no 下载完毕 box.
  bool boxForWholeEnd = true;
};

// Where a run is: what the window's status line and the command line's progress show.
struct ExportProgress {
  int written = 0;     // items in the file: written by this run, or found there by a continued one
  int total = 0;       // rows of the list at the start
  int highestRow = 0;  // the highest row taken so far, 0-based
  std::string title;   // GBK: the title of the item taken last; empty before the first
};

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

class ExportRun : public std::enable_shared_from_this<ExportRun> {
 public:
  ExportRun(ExportRequest request, ExportPolicy policy);
  ExportRun(const ExportRun&) = delete;
  ExportRun& operator=(const ExportRun&) = delete;

  const ExportRequest& request() const { return request_; }
  const std::string& pictureFolder() const { return folder_; }
  // Workers take rows: the button stops the run.
  bool takingRows() const { return taking_; }
  // Workers may still be busy (taking rows, or finishing their capture after a stop).
  bool running() const { return taking_ || workers_ > 0; }
  ExportProgress progress() const;
  ExportReport report() const;
  // The whole file as it is now, against the list the run was started for.
  FileSummary fileSummary() const;
  // The stop steps (any thread): back to idle; workers finish the capture they are in and end.
  // The item-list commands come back when the last of them has ended.
  void stop(bool byUser = false);
  // A further signal raised with every change a watcher shows (a row taken, an item written, a
  // stop, a worker's end), so that a caller waits for the run's end without polling. Any thread;
  // the run holds the signal until it is replaced.
  void setWatcher(std::shared_ptr<web::WakeSignal> watcher);

 private:
  friend Started startExport(const ExportRequest& request);
  Started begin();
  // replacesEarlier: the file held the items of an earlier export, which this run replaces.
  void startWorkers(const std::vector<std::string>* written, bool replacesEarlier);
  void worker();
  void workerEnded();
  int claimRow(bool& anyWaiting);
  void settle(int row, const std::string& title, const std::string& link, CaptureResult& result);
  void giveBack(int row, const std::string& title, const std::string& why);
  void giveUp(int row, const std::string& title, const std::string& reason, const std::string& address);
  void putBack(int row);
  void settleGivenUp(int row, const std::string& why);
  void logWritten(const std::string& title, const CaptureResult& result);
  bool stopIfNothingAnswers();
  void blockRun(int row, bool verification);
  void failRun(const std::string& path);
  void endIfComplete();
  void tellStopped();
  void tellUnreachable();
  void tellLoggedEnd(const std::string& told, model::LogIcon icon);
  void tellWatcher();

  const ExportRequest request_;
  const ExportPolicy policy_;
  const std::string folder_;
  const std::vector<std::string> work_;  // the keys of the list's items, each once
  exporting::TextSet usedPictureNames_;
  ExportFileLock fileLock_;  // from the start until the last worker has ended

  std::atomic<bool> taking_{false};
  std::atomic<int> workers_{0};
  std::mutex workersMutex_;  // a worker's end, one step against the end of the run waiting for it
  std::condition_variable workersLeft_;

  mutable std::mutex rowClaimLock_;  // row claims, row values, the retry schedule, log lines
  RetrySchedule retries_;
  int inFlight_ = 0;  // rows taken and not yet written or given back
  // No row above this one waits: rows are only appended during a run, and a row given back lowers
  // it. Spares each claim a scan over the rows already written.
  int firstCandidate_ = 0;
  int highestRow_ = 0;
  std::string title_;
  const int total_;

  mutable std::mutex exportFileLock_;  // every append; the keys of the items in the file
  std::unordered_set<std::string> inFile_;

  std::atomic<int> written_{0};
  std::atomic<int> resumed_{0};
  std::atomic<int> givenUp_{0};
  std::atomic<int> repeats_{0};
  std::atomic<bool> ending_{false};
  std::atomic<bool> completed_{false};
  std::atomic<bool> fileError_{false};
  std::atomic<bool> blocked_{false};
  std::atomic<bool> verification_{false};
  std::atomic<bool> stoppedByUser_{false};
  std::atomic<bool> unreachable_{false};
  mutable std::mutex leftOutMutex_;
  std::vector<std::string> picturesLeftOut_;
  std::vector<MissingPicture> missingPictures_;
  std::vector<std::string> withoutPictures_;
  mutable std::mutex watcherMutex_;
  std::shared_ptr<web::WakeSignal> watcher_;
};

struct Started {
  StartOutcome outcome = StartOutcome::kFailed;
  std::shared_ptr<ExportRun> run = {};  // with kStarted
  explicit operator bool() const { return outcome == StartOutcome::kStarted; }
};

// Starts a run without asking: takes the file's lock, prepares the picture folder, writes the
// header (or keeps the file to continue it) and starts the workers. The lock is held until the last
// worker has ended. Refused, after telling the user, while workers of an earlier run still end.
Started startExport(const ExportRequest& request);
Started startExport(const std::string& csvPath, ExportStart start = ExportStart::kAfresh,
                    const ExportRules& rules = {});

// What the file of a run that has ended holds against the `total` rows it was started for, the
// items an earlier run wrote into it included.
struct EndedFile {
  int written = 0;          // items in the file
  int missing = 0;          // rows whose item is not in it
  bool allWritten = false;  // every row's item is in it
  bool whole = false;       // and with all its pictures, the block page not met
};
EndedFile endedFile(const ExportRun& run, int total);

// The run started last; null before the first. Any thread.
std::shared_ptr<ExportRun> currentExport();

// Stops the run started last as 停止 does; nothing when none takes rows.
void stopExport();
// The report of the run started last (an idle report before the first).
ExportReport exportReport();

// Whether another export writes `csvPath` now; told, naming the file, when it does.
bool exportFileHeld(const std::string& csvPath);

// The keys (itemKey) of the item list's rows, each once, in row order.
std::vector<std::string> listKeys();

// The picture folder of an export file: its path without the last four bytes (".csv"), beside
// it. Empty when the file's name has no more than those four bytes, since the folder would then
// be the one the file is in.
std::string pictureFolderFor(const std::string& csvPath);

// Binds 按钮下载 to onDownloadClicked.
void registerExportCommands();

}  // namespace luxi::exporting
