#include "export/export_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "export/export_files.h"
#include "export/export_record.h"
#include "export/field_rules.h"
#include "export/item_capture.h"
#include "export/retry_schedule.h"
#include "history/recorder.h"
#include "shell/dialogs.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/answer_watch.h"
#include "web/marketplace.h"
#include "web/timed_fetch.h"

namespace luxi::exporting {
namespace {

namespace control = shell::control;

namespace fs = std::filesystem;
using shell::ItemList;
using shell::sharedState;
using shell::windowState;

const std::string& idleCaption() {
  static const std::string s = text::gbk("下载这些宝贝为CSV文件");
  return s;
}
const std::string& stopCaption() {
  static const std::string s = text::gbk("停止");
  return s;
}

// The queries rest while a run takes rows. The item-list commands stay off until the last worker
// has ended, even after a stop: a capture still busy addresses its row by position, so a removed
// row would make it give back, log under or write the wrong row.
constexpr std::string_view kQueryButtons[] = {control::kCategoryQuery, control::kItemOnlyQuery};
constexpr std::string_view kItemListCommands[] = {control::kSelectAll, control::kInvertSelection,
                                                  control::kRemoveSelected, control::kRemoveAll};

// What one run needs beyond the shared state. Guarded by the row claim lock unless atomic.
struct RunState {
  RetrySchedule retries;
  int inFlight = 0;  // rows taken and not yet written or given back
  // No row above this one waits: rows are only appended during a run, and a row given back lowers
  // it. Spares each claim a scan over the rows already written.
  int firstCandidate = 0;
  std::atomic<int> written{0};
  std::atomic<int> resumed{0};
  std::atomic<int> givenUp{0};
  std::atomic<bool> ending{false};
  std::atomic<bool> completed{false};
  std::atomic<bool> fileError{false};
  std::atomic<bool> blocked{false};
  std::atomic<bool> verification{false};  // with blocked: the first such page was the verification page
  std::atomic<bool> stoppedByUser{false};
  std::atomic<bool> unreachable{false};  // stopped because nothing answered
  std::atomic<int> repeats{0};
  // Links of the items written with pictures left out, those pictures, and the links of the items
  // whose page shows none.
  std::mutex leftOutMutex;
  std::vector<std::string> picturesLeftOut;
  std::vector<MissingPicture> missingPictures;
  std::vector<std::string> withoutPictures;
  // Under the export file lock: the keys of the items in the file, so none is written twice.
  std::unordered_set<std::string> inFile;
  std::mutex policyMutex;
  ExportPolicy policy;
  // Set by the start before the workers start; each worker copies it.
  ExportRules rules;
  // Makes a worker's end (count down, item-list commands back on) one step against a start.
  std::mutex workersMutex;
  // Under workersMutex: the file's lock, from the start until the last worker has ended.
  ExportFileLock fileLock;
};

RunState& run() {
  static auto* state = new RunState;  // workers may outlive main's statics
  return *state;
}

template <std::size_t N>
void setEnabled(const std::string_view (&controls)[N], bool enabled) {
  for (std::string_view name : controls) windowState().setEnabled(name, enabled);
}

// Under workersMutex: the item-list commands come back once no worker is left, or is about to be.
void enableItemListCommandsWhenIdle(int workersLeft) {
  if (workersLeft == 0 && sharedState().exportRunning == 0) setEnabled(kItemListCommands, true);
}

// The last step of every worker. The commands are on before the count reaches 0, so whoever sees
// the run ended finds them on.
// The status line after 停止: how far the run came (told again once the captures still busy at the
// stop have written their lines).
void tellStopped() {
  const auto& s = sharedState();
  const RunState& r = run();
  windowState().setCaption(control::kStatusLabel,
                           text::gbk("导出已停止：已写入" + std::to_string(r.resumed + r.written) + "/" +
                                     std::to_string(s.exportItemTotal.load()) + "个宝贝。"));
}

// The end of a run that nothing answered.
void tellUnreachable() {
  const RunState& r = run();
  const std::string told = text::gbk("无法连接到淘宝网，导出已停止：已写入" + std::to_string(r.resumed + r.written) +
                                     "/" + std::to_string(sharedState().exportItemTotal.load()) +
                                     "个宝贝。稍后导出到同一文件即可继续。");
  windowState().setCaption(control::kStatusLabel, told);
  windowState().runLog().addLine(shell::LogIcon::Error, told);
  shell::showMessage(told);
}

void workerEnded() {
  auto& s = sharedState();
  std::lock_guard lock(run().workersMutex);
  enableItemListCommandsWhenIdle(s.exportWorkerCount - 1);
  if (--s.exportWorkerCount > 0) return;
  run().fileLock.release();  // no line of this run is on its way any more
  if (run().stoppedByUser) tellStopped();
}

// When nothing has answered for a while the run stops as 停止 does: every line written stays, the
// rows not written wait for a later run into the same file. True when the run stops (or stopped).
// The worker that saw it tells it once the captures still busy have ended, as the last of them,
// so that the count is what the file holds.
bool stopIfNothingAnswers() {
  if (!web::answers::nothingAnswers()) return false;
  if (run().unreachable.exchange(true)) return true;
  stopExport();
  // A run whose last row was written meanwhile ends as complete; its end waits for this worker.
  while (sharedState().exportWorkerCount > 1 && !run().ending)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!run().ending) tellUnreachable();
  return true;
}

// Under the row claim lock: the first waiting row whose pause is over, marked taken; -1 when none.
// `anyWaiting` tells whether some row still waits (maybe in its pause).
int claimRow(bool& anyWaiting) {
  ItemList& items = windowState().itemList();
  RunState& r = run();
  anyWaiting = false;
  const auto now = RetrySchedule::Clock::now();
  const int count = items.rowCount();
  bool sawWaiting = false;
  for (int row = r.firstCandidate; row < count; ++row) {
    if (items.rowValue(row) != 0) {
      if (!sawWaiting) r.firstCandidate = row + 1;
      continue;
    }
    anyWaiting = true;
    sawWaiting = true;
    if (!r.retries.mayTry(row, now)) continue;
    items.setRowValue(row, 1);
    items.scrollTo(row);
    auto& highest = sharedState().highestClaimedRow;
    if (row >= highest) highest = row;
    ++r.inFlight;
    return row;
  }
  return -1;
}

bool makePictureFolder(const std::string& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) || fs::create_directory(folder, ec) || fs::is_directory(folder, ec);
}

// The picture folder starts a run without the pictures of an earlier run to the same file;
// anything else the user keeps there stays.
void removeEarlierPictures(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec) && entry.path().extension() == ".tbi") fs::remove(entry, ec);
}

// The CSV header. The start-up worker builds the rules within moments; a click before it has done
// so must not write a file without its header.
std::string csvHeader() {
  auto& s = sharedState();
  if (s.fieldRules()->csvHeader.empty()) setUpFieldRules();
  return s.fieldRules()->csvHeader;
}

void tellFileError(const std::string& path) {
  shell::showMessage(text::gbk("无法写入文件“" + path + "”，导出已停止。"));
}

void failRun(const std::string& path) {
  RunState& r = run();
  if (r.fileError.exchange(true)) return;
  stopExport();
  tellFileError(path);
}

// The block page, or the verification page, stops the run as 停止 does: every line written stays,
// and the rows not written wait for a later run.
void blockRun(int row, bool verification) {
  auto& s = sharedState();
  RunState& r = run();
  {
    std::lock_guard lock(s.rowClaimLock);
    windowState().itemList().setRowValue(row, 0);
    r.firstCandidate = std::min(r.firstCandidate, row);
    --r.inFlight;
  }
  if (r.blocked.exchange(true)) return;
  r.verification = verification;
  stopExport();
  windowState().setCaption(control::kStatusLabel,
                           text::gbk(verification ? "导出已停止：淘宝网需要验证。" : "导出已停止：淘宝网拒绝访问。"));
  const std::string& told = web::marketplace::refusalMessage(verification);
  windowState().runLog().addLine(shell::LogIcon::Error, told);
  shell::showMessage(told);
}

// Ends the run once every row has been written: none waiting, none being captured.
void endRunIfComplete() {
  auto& s = sharedState();
  RunState& r = run();
  {
    std::lock_guard lock(s.rowClaimLock);
    if (s.exportRunning != 1 || r.inFlight > 0) return;
    if (windowState().itemList().countWithValue(0) > 0) return;
    if (r.ending.exchange(true)) return;
  }
  s.exportRunning = 0;
  while (s.exportWorkerCount > 1) web::responsiveDelay(1000);
  stopExport();
  const ExportReport report = exportReport();
  if (report.givenUp == 0) {
    // Every row of the list is in the file: a later run into it may replace it without asking
    // for --resume. An unmarked record only asks more of that run.
    std::lock_guard lock(s.exportFileLock);
    finishRecord(s.pictureFolder);
  }
  if (report.givenUp == 0 && report.picturesLeftOut.empty() && report.withoutPictures.empty()) {
    r.completed = true;
    windowState().setCaption(control::kStatusLabel, text::gbk("所有宝贝下载完成"));
    shell::showMessage(text::gbk("下载完毕"));
    return;
  }
  // Whatever is not in the files is told whole: counted here, each item named in the run log.
  r.completed = report.givenUp == 0 && report.picturesLeftOut.empty();
  std::string told = text::gbk(r.completed ? "下载完毕" : "下载结束");
  if (report.givenUp > 0) told += text::gbk("，" + std::to_string(report.givenUp) + "个宝贝未能下载");
  if (!report.picturesLeftOut.empty())
    told += text::gbk("，" + std::to_string(report.picturesLeftOut.size()) + "个宝贝缺少部分图片");
  if (!report.withoutPictures.empty())
    told += text::gbk("，" + std::to_string(report.withoutPictures.size()) + "个宝贝没有图片");
  windowState().setCaption(control::kStatusLabel, told);
  // The log's closing line names each picture left out: item, position, address.
  std::string named;
  for (const MissingPicture& m : report.missingPictures)
    named += (named.empty() ? text::gbk("（缺少图片：") : text::gbk("；")) + m.itemKey +
             text::gbk(" 第" + std::to_string(m.position) + "张 ") + m.address;
  if (!named.empty()) named += text::gbk("）");
  windowState().runLog().addLine(r.completed ? shell::LogIcon::Success : shell::LogIcon::Error,
                                 told + named + text::gbk("。"));
  shell::showMessage(told + text::gbk("，详见运行日志。"));
}

// Hands a written item to the shop history's writer (the caller goes on at once), with the file's
// absolute path, so that the history tells where it went from anywhere. An empty title or price
// leaves the remembered one.
void recordExported(const std::string& link, const std::string& title, const std::string& price,
                    const std::string& csvPath) {
  history::Recorder* recorder = history::recorder();
  if (!recorder) return;
  std::error_code noPath;
  recorder->recordExported({{history::itemIdOf(link), title, price}, fs::absolute(csvPath, noPath).string()});
}

// Takes back the history's exported marks that came from `csvPath`, whose items are gone from it.
void withdrawExported(const std::string& csvPath) {
  history::Recorder* recorder = history::recorder();
  if (!recorder) return;
  std::error_code noPath;
  recorder->withdrawExported(fs::absolute(csvPath, noPath).string());
}

void exportWorker() {
  auto& s = sharedState();
  RunState& r = run();
  ItemList& items = windowState().itemList();
  try {
    const std::string path = s.exportFilePath;
    const std::string folder = s.pictureFolder;
    const ExportRules rules = r.rules;
    while (s.exportRunning == 1) {
      if (stopIfNothingAnswers()) break;
      int row;
      bool anyWaiting;
      {
        std::lock_guard lock(s.rowClaimLock);
        row = claimRow(anyWaiting);
      }
      if (row < 0) {
        if (!anyWaiting) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // rows in their pause
        continue;
      }
      const std::string title = items.text(row, ItemList::kTitle);
      const std::string link = items.text(row, ItemList::kLink);
      windowState().setCaption(control::kStatusLabel,
                               text::gbk("正在下载：") + title + "  " +
                                   std::to_string(s.highestClaimedRow.load()) + "/" +
                                   std::to_string(s.exportItemTotal.load()));

      const CaptureResult result = captureItem(row, folder, rules);
      if (result.outcome == CaptureOutcome::kGivenBack) continue;  // giveRowBack settled it
      if (result.outcome == CaptureOutcome::kBlocked) {
        blockRun(row, result.verification);
        continue;
      }
      bool appended = false, repeat = false;
      if (result.outcome == CaptureOutcome::kLine) {
        const std::string key = itemKey(link);
        std::lock_guard lock(s.exportFileLock);
        repeat = r.inFile.count(key) > 0;
        if (!repeat && (appended = appendWrittenItem(path, folder, result.line, link, result.missing)))
          r.inFile.insert(key);
      }
      if (repeat) {
        // Another row of the same item got there first: the file holds each item once.
        std::error_code ignored;
        for (const std::string& picture : result.pictureFiles) fs::remove(picture, ignored);
        {
          std::lock_guard lock(s.rowClaimLock);
          static const std::string kRepeat = text::gbk("  宝贝已在文件中，未再写入。");
          windowState().runLog().addLine(shell::LogIcon::Success, title + kRepeat);
          --r.inFlight;
        }
        ++r.repeats;
        endRunIfComplete();
        continue;
      }
      if (!appended) {
        {
          std::lock_guard lock(s.rowClaimLock);
          items.setRowValue(row, 0);
          r.firstCandidate = std::min(r.firstCandidate, row);
          --r.inFlight;
        }
        failRun(result.outcome == CaptureOutcome::kLine ? path : folder);
        continue;
      }
      if (!result.missing.empty() || result.noPictures) {
        std::lock_guard lock(r.leftOutMutex);
        (result.noPictures ? r.withoutPictures : r.picturesLeftOut).push_back(link);
        r.missingPictures.insert(r.missingPictures.end(), result.missing.begin(), result.missing.end());
      }
      {
        std::lock_guard lock(s.rowClaimLock);
        static const std::string kSuccess = text::gbk("  下载宝贝成功。");
        windowState().runLog().addLine(shell::LogIcon::Success, title + kSuccess);
        --r.inFlight;
      }
      ++r.written;
      recordExported(link, title, items.text(row, ItemList::kPrice), path);
      endRunIfComplete();
    }
    if (s.exportRunning == 1) endRunIfComplete();
  } catch (...) {
    // A worker never takes the program down; its row stays taken and the user can stop the run.
  }
  workerEnded();
}

// The files of a run that starts afresh, the picture folder being there: the header alone in the
// CSV, then no earlier pictures (only once the header is written, so a refused start keeps them)
// and an empty record. False, after telling the user, when they cannot be written.
bool writeFreshFiles(const std::string& csvPath, const std::string& folder,
                     const std::string& header, const std::vector<std::string>& work,
                     const ExportRules& rules) {
  if (!writeWholeFile(csvPath, header)) {
    tellFileError(csvPath);
    return false;
  }
  removeEarlierPictures(folder);
  if (!startRecord(folder, work, rules)) {
    tellFileError(folder);
    return false;
  }
  return true;
}

// How many rows of the item list are of items the links do not name.
int rowsNotIn(const std::vector<std::string>& links) {
  std::unordered_set<std::string> written;
  for (const std::string& link : links) written.insert(itemKey(link));
  const ItemList& items = windowState().itemList();
  int missing = 0;
  for (int row = 0; row < items.rowCount(); ++row) missing += !written.count(itemKey(items.text(row, ItemList::kLink)));
  return missing;
}

// The one question before an export into an existing file; nothing when the user cancels. Going on
// is offered only when the file's record is usable, every item in the file is one of the list's,
// and rows of the list are not in it yet.
std::optional<ExportStart> askHowToStart(const std::string& csvPath) {
  std::error_code ec;
  const std::string folder = pictureFolderFor(csvPath);
  if (folder.empty() || !fs::exists(csvPath, ec)) return ExportStart::kAfresh;  // nothing to replace
  const std::string name = fs::path(csvPath).filename().string();
  if (const auto record = readRecord(csvPath, folder, csvHeader()); record && !record->links.empty()) {
    const auto keys = listKeys();
    if (!sameWork(*record, {keys.begin(), keys.end()})) {
      // Going on would mix two lists in one file.
      const std::string question =
          text::gbk("文件中是另一次导出的宝贝（“" + name + "”已写入" + std::to_string(record->links.size()) +
                    "个宝贝，有的不在列表中）。要替换它吗？");
      if (shell::askChoice(question, {text::gbk("重新开始"), text::gbk("取消")}) == 0) return ExportStart::kOverwrite;
      return std::nullopt;
    }
    if (const int missing = rowsNotIn(record->links); missing > 0) {
      const std::string question =
          text::gbk("发现未完成的导出（已写入" + std::to_string(record->links.size()) + "个宝贝，列表中还有" +
                    std::to_string(missing) + "个宝贝未写入）。");
      switch (shell::askChoice(question, {text::gbk("继续上次的导出"), text::gbk("重新开始"), text::gbk("取消")})) {
        case 0: return ExportStart::kContinue;
        case 1: return ExportStart::kOverwrite;
        default: return std::nullopt;
      }
    }
  }
  const std::string replace = text::gbk("“" + name + "”已存在。要替换它吗？");
  if (shell::askYesNo(replace)) return ExportStart::kOverwrite;
  return std::nullopt;
}

}  // namespace

namespace {

// Under the row claim lock: the row leaves the run for good (it stays taken, so nobody tries it
// again); the log line tells its end.
void settleGivenUp(int row, const std::string& why) {
  RunState& r = run();
  ++r.givenUp;
  windowState().runLog().addLine(shell::LogIcon::Error,
                                 windowState().itemList().text(row, ItemList::kTitle) + why);
}

std::function<void(int, const std::string&)> givenUpObserver() {
  std::lock_guard policyLock(run().policyMutex);
  return run().policy.onGivenUp;
}

}  // namespace

void giveRowBack(int row, const std::string& why) {
  auto& s = sharedState();
  RunState& r = run();
  ItemList& items = windowState().itemList();
  int maxFailures;
  {
    std::lock_guard policyLock(r.policyMutex);
    maxFailures = r.policy.maxFailuresPerRow;
  }
  bool givenUp = false;
  {
    std::lock_guard lock(s.rowClaimLock);
    static const std::string kServerError = text::gbk("  下载宝贝服务器错误，尝试重新下载。");
    static const std::string kStatus = text::gbk("错误状态 5");
    // A failure known to be something else is told as what it is.
    const bool serverError = why.empty() || why.rfind(kStatus, 0) == 0;
    windowState().runLog().addLine(
        shell::LogIcon::Error,
        items.text(row, ItemList::kTitle) +
            (serverError ? kServerError : text::gbk("  下载宝贝失败（") + why + text::gbk("），尝试重新下载。")));
    const int failures = r.retries.recordFailure(row);
    --r.inFlight;
    givenUp = maxFailures > 0 && failures >= maxFailures;
    if (givenUp) {
      // The log tells the whole run: the item's story ends here, not with "尝试重新下载".
      settleGivenUp(row, text::gbk("  下载失败" + std::to_string(failures) + "次，已放弃：") +
                             items.text(row, ItemList::kLink));
    } else {
      items.setRowValue(row, 0);
      r.firstCandidate = std::min(r.firstCandidate, row);
    }
  }
  if (givenUp)
    if (const auto observer = givenUpObserver()) observer(row, {});
}

void giveRowUp(int row, const std::string& reason, const std::string& address) {
  {
    std::lock_guard lock(sharedState().rowClaimLock);
    --run().inFlight;
    settleGivenUp(row, "  " + reason + text::gbk(address.empty() ? "，已放弃。" : "，已放弃：") + address);
  }
  if (const auto observer = givenUpObserver()) observer(row, reason);
}

void setExportPolicy(ExportPolicy policy) {
  std::lock_guard lock(run().policyMutex);
  run().policy = std::move(policy);
}

ExportReport exportReport() {
  RunState& r = run();
  const auto& s = sharedState();
  ExportReport report;
  report.running = s.exportRunning == 1 || s.exportWorkerCount > 0;
  report.completed = r.completed;
  report.fileError = r.fileError;
  report.written = r.written;
  report.resumed = r.resumed;
  report.givenUp = r.givenUp;
  report.blocked = r.blocked;
  report.verification = r.verification;
  report.unreachable = r.unreachable;
  report.repeats = r.repeats;
  std::lock_guard lock(r.leftOutMutex);
  report.picturesLeftOut = r.picturesLeftOut;
  report.missingPictures = r.missingPictures;
  report.withoutPictures = r.withoutPictures;
  return report;
}

namespace {
void tellHeld(const std::string& csvPath) {
  shell::showMessage(text::gbk("另一个导出正在写入文件“" + csvPath + "”，请等它结束或换一个文件。"));
}
}  // namespace

bool exportFileHeld(const std::string& csvPath) {
  ExportFileLock probe;
  if (probe.take(csvPath) != ExportFileLock::Taken::kHeld) return false;
  tellHeld(csvPath);
  return true;
}

std::vector<std::string> listKeys() {
  const ItemList& items = windowState().itemList();
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (int row = 0; row < items.rowCount(); ++row)
    if (std::string key = itemKey(items.text(row, ItemList::kLink)); seen.insert(key).second)
      keys.push_back(std::move(key));
  return keys;
}

Started startExport(const std::string& csvPath, ExportStart start, const ExportRules& rules) {
  auto& s = sharedState();
  if (s.exportWorkerCount > 0) {
    shell::showMessage(text::gbk("请等待所有线程结束。"));
    return {StartOutcome::kFailed};
  }
  // Everything that can refuse the start comes before the export file is touched.
  const std::string folder = pictureFolderFor(csvPath);
  if (folder.empty()) {
    shell::showMessage(text::gbk("文件名“" + fs::path(csvPath).filename().string() +
                                 "”无效：扩展名“.csv”前面需要有名字。"));
    return {StartOutcome::kFailed};
  }
  RunState& r = run();
  // No worker is left (checked above), so the lock is this start's to take.
  std::unique_lock workersLock(r.workersMutex);
  switch (r.fileLock.take(csvPath)) {
    case ExportFileLock::Taken::kYes: break;
    case ExportFileLock::Taken::kHeld:
      tellHeld(csvPath);
      return {StartOutcome::kHeld};
    case ExportFileLock::Taken::kFailed:
      tellFileError(csvPath + ".lock");
      return {StartOutcome::kFailed};
  }
  workersLock.unlock();
  const auto refuse = [&r](StartOutcome outcome) {
    std::lock_guard lock(r.workersMutex);
    r.fileLock.release();
    return Started{outcome};
  };
  if (!makePictureFolder(folder)) {
    tellFileError(folder);
    return refuse(StartOutcome::kFailed);
  }
  const std::string header = csvHeader();
  const std::vector<std::string> work = listKeys();
  const auto earlier = readRecord(csvPath, folder, header);
  const bool earlierItems = earlier && !earlier->links.empty();
  if (start == ExportStart::kAfresh && earlierItems && !earlier->finished)
    return refuse(StartOutcome::kUnfinished);
  if (start == ExportStart::kContinue && earlierItems && !sameWork(*earlier, {work.begin(), work.end()}))
    return refuse(StartOutcome::kOtherWork);
  s.usedPictureNames.clear();
  std::optional<std::vector<std::string>> written;  // the links an earlier run wrote
  if (start == ExportStart::kContinue) {
    Continued continued = continueRecord(csvPath, folder, header, s.usedPictureNames, work, rules);
    if (!continued.uncut.empty()) {
      tellFileError(continued.uncut);
      return refuse(StartOutcome::kFailed);
    }
    if (continued.rejected) shell::showMessage(text::gbk("导出记录与文件不符，已重新开始。"));
    written = std::move(continued.links);
  }
  if (!written) {
    if (!writeFreshFiles(csvPath, folder, header, work, rules)) return refuse(StartOutcome::kFailed);
    // The items of an unfinished export replaced are in no file now: they are new again.
    if (earlierItems && !earlier->finished) withdrawExported(csvPath);
  }
  s.exportFilePath = csvPath;
  s.pictureFolder = folder;
  r.rules = rules;
  logRules(rules);

  {
    std::lock_guard lock(s.rowClaimLock);
    r.retries.clear();
    r.inFlight = 0;
    r.firstCandidate = 0;
  }
  r.written = 0;
  r.resumed = 0;
  r.givenUp = 0;
  r.repeats = 0;
  r.ending = false;
  r.completed = false;
  r.fileError = false;
  r.blocked = false;
  r.verification = false;
  r.stoppedByUser = false;
  r.unreachable = false;
  web::answers::forget();
  {
    std::lock_guard lock(r.leftOutMutex);
    r.picturesLeftOut.clear();
    r.missingPictures.clear();
    r.withoutPictures.clear();
  }
  {
    std::lock_guard lock(s.exportFileLock);
    r.inFile.clear();
    if (written)
      for (const std::string& link : *written) r.inFile.insert(itemKey(link));
  }

  s.exportItemTotal = windowState().itemList().rowCount();
  s.highestClaimedRow = 0;
  setEnabled(kQueryButtons, false);
  {
    std::lock_guard lock(r.workersMutex);
    setEnabled(kItemListCommands, false);
    s.exportRunning = 1;
    // Counted before they start, so that a start right after a stop sees them at once.
    s.exportWorkerCount += kExportWorkers;
  }
  windowState().setCaption(control::kDownload, stopCaption());
  windowState().itemList().setAllRowValues(0);
  if (written) {
    // Rows already in the file count as written: no worker takes them, and progress goes on
    // from them.
    const MarkedRows marked = markWrittenRows(windowState().itemList(), *written);
    // Again, in case the run that wrote them ended before its history had them (a kill).
    for (const std::string& link : *written) recordExported(link, {}, {}, csvPath);
    r.resumed = marked.count;
    s.highestClaimedRow = std::max(0, marked.highestRow);
  }
  for (int i = 0; i < kExportWorkers; ++i) {
    try {
      std::thread(exportWorker).detach();
    } catch (const std::system_error&) {
      workerEnded();  // the others carry the run
    }
  }
  return {StartOutcome::kStarted};
}

void stopExport() {
  windowState().setCaption(control::kDownload, idleCaption());
  sharedState().exportRunning = 0;
  setEnabled(kQueryButtons, true);
  {
    std::lock_guard lock(run().workersMutex);
    enableItemListCommandsWhenIdle(sharedState().exportWorkerCount);
  }
  // The row claim and export file locks live for the whole program, so workers still finishing
  // their capture can go on using them.
}

std::string pictureFolderFor(const std::string& csvPath) {
  if (fs::path(csvPath).filename().string().size() <= 4) return {};
  return csvPath.substr(0, csvPath.size() - 4);
}

void onDownloadClicked() {
  if (windowState().caption(control::kDownload) != idleCaption()) {
    run().stoppedByUser = true;
    stopExport();  // a stop is always possible, even when the list became empty
    tellStopped();
    return;
  }
  if (windowState().itemList().rowCount() == 0) return;
  if (sharedState().exportWorkerCount > 0) {
    shell::showMessage(text::gbk("请等待所有线程结束。"));
    return;
  }
  const std::string path = shell::chooseSaveFile("csv", "(*.csv)|*.csv");
  if (path.empty()) return;
  if (auto start = askHowToStart(path)) {
    ExportRules rules = windowRules();
    if (!chooseContinuedRules(path, *start, rules)) return;
    // The file changed between the question and the start (another export into it).
    const Started started = startExport(path, *start, rules);
    if (started.outcome == StartOutcome::kUnfinished || started.outcome == StartOutcome::kOtherWork)
      shell::showMessage(text::gbk("文件“" + path + "”已被另一个导出改变，请重新选择。"));
  }
}

void registerExportCommands() { windowState().setCommand(control::kDownload, onDownloadClicked); }

}  // namespace luxi::exporting
