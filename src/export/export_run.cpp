#include "export/export_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "export/export_presenter.h"
#include "export/fetch_missing.h"
#include "export/field_rules.h"
#include "export/item_capture.h"
#include "history/recorder.h"
#include "model/status_line.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/answer_watch.h"
#include "web/marketplace.h"

namespace luxi::exporting {
namespace {

namespace fs = std::filesystem;
using model::ItemList;
using model::LogIcon;
using model::windowState;

// The run started last, and the policy of the next ones: settings and a pointer, not run state.
std::mutex currentMutex;
std::shared_ptr<ExportRun>& currentRun() {
  static auto* run = new std::shared_ptr<ExportRun>;  // workers may outlive main's statics
  return *run;
}
ExportPolicy& nextPolicy() {
  static auto* policy = new ExportPolicy;
  return *policy;
}
// One start at a time: the check for an earlier run's workers and the new run's start are one step.
std::mutex startMutex;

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
  if (fieldRules()->csvHeader.empty()) setUpFieldRules();
  return fieldRules()->csvHeader;
}

std::string fileErrorText(const std::string& path) { return text::gbk("无法写入文件“" + path + "”，导出已停止。"); }
void tellFileError(const std::string& path) { runtime::showMessage(fileErrorText(path)); }

void tellHeld(const std::string& csvPath) {
  runtime::showMessage(text::gbk("另一个导出正在写入文件“" + csvPath + "”，请等它结束或换一个文件。"));
}

void tellWaitForWorkers() { runtime::showMessage(text::gbk("请等待所有线程结束。")); }

// Hands a written item to the shop history's writer (the caller goes on at once), with the file's
// absolute path, so that the history tells where it went from anywhere. An empty title or price
// leaves the remembered one.
void recordExported(const std::string& link, const std::string& title, const std::string& price,
                    const std::string& csvPath) {
  history::Recorder* recorder = history::recorder();
  if (!recorder) return;
  std::error_code noPath;
  recorder->recordExported({{text::itemIdOf(link), title, price}, fs::absolute(csvPath, noPath).string()});
}

// Takes back the history's exported marks that came from `csvPath`, whose items are gone from it.
void withdrawExported(const std::string& csvPath) {
  history::Recorder* recorder = history::recorder();
  if (!recorder) return;
  std::error_code noPath;
  recorder->withdrawExported(fs::absolute(csvPath, noPath).string());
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

// How the pictures of the items in the file stand, for the closing texts: "，N个宝贝缺少部分图片"
// and "，N个宝贝没有图片" as far as there are any (GBK).
std::string pictureParts(const FileSummary& file) {
  std::string parts;
  if (!file.missingSome.empty())
    parts += text::gbk("，" + std::to_string(file.missingSome.size()) + "个宝贝缺少部分图片");
  if (!file.withoutPictures.empty())
    parts += text::gbk("，" + std::to_string(file.withoutPictures.size()) + "个宝贝没有图片");
  return parts;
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
      if (runtime::askChoice(question, {text::gbk("重新开始"), text::gbk("取消")}) == 0) return ExportStart::kOverwrite;
      return std::nullopt;
    }
    if (const int missing = rowsNotIn(record->links); missing > 0) {
      const std::string question =
          text::gbk("发现未完成的导出（已写入" + std::to_string(record->links.size()) + "个宝贝，列表中还有" +
                    std::to_string(missing) + "个宝贝未写入）。");
      switch (runtime::askChoice(question, {text::gbk("继续上次的导出"), text::gbk("重新开始"), text::gbk("取消")})) {
        case 0: return ExportStart::kContinue;
        case 1: return ExportStart::kOverwrite;
        default: return std::nullopt;
      }
    }
  }
  const std::string replace = text::gbk("“" + name + "”已存在。要替换它吗？");
  if (runtime::askYesNo(replace)) return ExportStart::kOverwrite;
  return std::nullopt;
}

}  // namespace

ExportRun::ExportRun(ExportRequest request, ExportPolicy policy)
    : request_(std::move(request)),
      policy_(std::move(policy)),
      folder_(pictureFolderFor(request_.csvPath)),
      work_(listKeys()),
      total_(windowState().itemList().rowCount()) {}

ExportProgress ExportRun::progress() const {
  ExportProgress p;
  p.written = resumed_ + written_;
  p.total = total_;
  std::lock_guard lock(rowClaimLock_);
  p.highestRow = highestRow_;
  p.title = title_;
  return p;
}

ExportReport ExportRun::report() const {
  ExportReport report;
  report.running = running();
  report.completed = completed_;
  report.fileError = fileError_;
  report.written = written_;
  report.resumed = resumed_;
  report.givenUp = givenUp_;
  report.blocked = blocked_;
  report.verification = verification_;
  report.unreachable = unreachable_;
  report.repeats = repeats_;
  std::lock_guard lock(leftOutMutex_);
  report.picturesLeftOut = picturesLeftOut_;
  report.missingPictures = missingPictures_;
  report.withoutPictures = withoutPictures_;
  return report;
}

FileSummary ExportRun::fileSummary() const {
  FileSummary file;
  {
    std::lock_guard lock(exportFileLock_);  // no line half appended
    file = summarizeFile(request_.csvPath, folder_, csvHeader(), work_);
  }
  if (file.known) return file;
  // No record describes the file (it could not be written): what this run knows of it.
  const ExportReport r = report();
  file.items = r.resumed + r.written;
  file.withoutPictures = r.withoutPictures;
  file.missingSome = r.picturesLeftOut;
  file.missing = r.missingPictures;
  return file;
}

// ---- Start and stop ----

Started ExportRun::begin() {
  const std::string& csvPath = request_.csvPath;
  // Everything that can refuse the start comes before the export file is touched.
  if (folder_.empty()) {
    runtime::showMessage(text::gbk("文件名“" + fs::path(csvPath).filename().string() +
                                 "”无效：扩展名“.csv”前面需要有名字。"));
    return {StartOutcome::kFailed};
  }
  switch (fileLock_.take(csvPath)) {
    case ExportFileLock::Taken::kYes: break;
    case ExportFileLock::Taken::kHeld:
      tellHeld(csvPath);
      return {StartOutcome::kHeld};
    case ExportFileLock::Taken::kFailed:
      tellFileError(csvPath + ".lock");
      return {StartOutcome::kFailed};
  }
  const auto refuse = [this](StartOutcome outcome) {
    fileLock_.release();
    return Started{outcome};
  };
  if (!makePictureFolder(folder_)) {
    tellFileError(folder_);
    return refuse(StartOutcome::kFailed);
  }
  const std::string header = csvHeader();
  const auto earlier = readRecord(csvPath, folder_, header);
  const bool earlierItems = earlier && !earlier->links.empty();
  if (request_.start == ExportStart::kAfresh && earlierItems && !earlier->finished)
    return refuse(StartOutcome::kUnfinished);
  if (request_.start == ExportStart::kContinue && earlierItems && !sameWork(*earlier, {work_.begin(), work_.end()}))
    return refuse(StartOutcome::kOtherWork);
  std::optional<std::vector<std::string>> written;  // the links an earlier run wrote
  if (request_.start == ExportStart::kContinue) {
    Continued continued = continueRecord(csvPath, folder_, header, usedPictureNames_, work_, request_.rules);
    if (!continued.uncut.empty()) {
      tellFileError(continued.uncut);
      return refuse(StartOutcome::kFailed);
    }
    if (continued.rejected) runtime::showMessage(text::gbk("导出记录与文件不符，已重新开始。"));
    written = std::move(continued.links);
  }
  if (!written) {
    if (!writeFreshFiles(csvPath, folder_, header, work_, request_.rules)) return refuse(StartOutcome::kFailed);
    // The items of an unfinished export replaced are in no file now: they are new again.
    if (earlierItems && !earlier->finished) withdrawExported(csvPath);
  }
  model::setLastExportFile(csvPath);
  web::answers::forget();
  logRules(request_.rules);
  if (written)
    for (const std::string& link : *written) inFile_.insert(itemKey(link));
  startWorkers(written ? &*written : nullptr, earlierItems);
  return {StartOutcome::kStarted, shared_from_this()};
}

void ExportRun::startWorkers(const std::vector<std::string>* written, bool replacesEarlier) {
  ItemList& items = windowState().itemList();
  {
    std::lock_guard lock(workersMutex_);
    taking_ = true;
    // Counted before they start, so that a start right after a stop sees them at once.
    workers_ = kExportWorkers;
  }
  items.setHeldByExport(true);
  showExportRunning();
  items.setAllRowValues(0);
  if (written) {
    // Rows already in the file count as written: no worker takes them, and progress goes on
    // from them.
    const MarkedRows marked = markWrittenRows(items, *written);
    // Again, in case the run that wrote them ended before its history had them (a kill).
    for (const std::string& link : *written) recordExported(link, {}, {}, request_.csvPath);
    resumed_ = marked.count;
    std::lock_guard lock(rowClaimLock_);
    highestRow_ = std::max(0, marked.highestRow);
  }
  model::showExportBegins(written            ? model::ExportBegin::kContinued
                          : replacesEarlier ? model::ExportBegin::kRestarted
                                            : model::ExportBegin::kNew,
                          resumed_);
  for (int i = 0; i < kExportWorkers; ++i) {
    try {
      std::thread([run = shared_from_this()] { run->worker(); }).detach();
    } catch (const std::system_error&) {
      workerEnded();  // the others carry the run
    }
  }
}

void ExportRun::stop(bool byUser) {
  if (byUser) stoppedByUser_ = true;
  showExportStopping();
  {
    std::lock_guard lock(workersMutex_);
    taking_ = false;
    if (workers_ == 0) {
      showExportIdle();
      windowState().itemList().setHeldByExport(false);
    }
  }
  // Told at once, and again by the last worker once the captures still busy have written.
  if (byUser) tellStopped();
  tellWatcher();
}

void ExportRun::setWatcher(std::shared_ptr<web::WakeSignal> watcher) {
  {
    std::lock_guard lock(watcherMutex_);
    watcher_ = std::move(watcher);
  }
  tellWatcher();
}

void ExportRun::tellWatcher() {
  std::shared_ptr<web::WakeSignal> watcher;
  {
    std::lock_guard lock(watcherMutex_);
    watcher = watcher_;
  }
  if (watcher) watcher->raise();
}

// The last step of every worker. The commands are on, the rows free and a stop told before the
// count reaches 0, so whoever sees the run ended finds them so.
void ExportRun::workerEnded() {
  {
    std::lock_guard lock(workersMutex_);
    if (workers_ == 1) {
      if (!taking_) {
        showExportIdle();
        windowState().itemList().setHeldByExport(false);
      }
      fileLock_.release();  // no line of this run is on its way any more
      if (stoppedByUser_) tellStopped();
    }
    --workers_;
    workersLeft_.notify_all();
  }
  tellWatcher();
}

// ---- The workers ----

// Under the row claim lock: the first waiting row whose pause is over, marked taken; -1 when none.
// `anyWaiting` tells whether some row still waits (maybe in its pause).
int ExportRun::claimRow(bool& anyWaiting) {
  ItemList& items = windowState().itemList();
  anyWaiting = false;
  if (!taking_) return -1;  // a row put back after a stop is for a later run
  const auto now = RetrySchedule::Clock::now();
  const int count = items.rowCount();
  bool sawWaiting = false;
  for (int row = firstCandidate_; row < count; ++row) {
    if (items.rowValue(row) != 0) {
      if (!sawWaiting) firstCandidate_ = row + 1;
      continue;
    }
    anyWaiting = true;
    sawWaiting = true;
    if (!retries_.mayTry(row, now)) continue;
    items.setRowValue(row, 1);
    items.scrollTo(row);
    if (row >= highestRow_) highestRow_ = row;
    title_ = items.text(row, ItemList::kTitle);
    ++inFlight_;
    return row;
  }
  return -1;
}

void ExportRun::worker() {
  ItemList& items = windowState().itemList();
  try {
    while (taking_) {
      if (stopIfNothingAnswers()) break;
      int row;
      bool anyWaiting;
      {
        std::lock_guard lock(rowClaimLock_);
        row = claimRow(anyWaiting);
      }
      if (row < 0) {
        if (!anyWaiting) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // rows in their pause
        continue;
      }
      const std::string title = items.text(row, ItemList::kTitle);
      const std::string link = items.text(row, ItemList::kLink);
      showExportProgress(progress());
      tellWatcher();
      CaptureResult result = captureItem(link, folder_, usedPictureNames_, request_.rules);
      settle(row, title, link, result);
    }
    if (taking_) endIfComplete();
  } catch (...) {
    // A worker never takes the program down; its row stays taken and the user can stop the run.
  }
  workerEnded();
}

// What the run makes of a capture: the row given back or up, the run stopped, or the line written
// once with its log lines.
void ExportRun::settle(int row, const std::string& title, const std::string& link, CaptureResult& result) {
  switch (result.outcome) {
    case CaptureOutcome::kNotRead:
      if (result.transient)
        giveBack(row, title, result.why);
      else
        giveUp(row, title, result.why, result.address);
      return;
    case CaptureOutcome::kBlocked:
      blockRun(row, result.verification);
      return;
    case CaptureOutcome::kWriteFailed:
      putBack(row);
      failRun(folder_);
      return;
    case CaptureOutcome::kLine:
      break;
  }
  const std::string key = itemKey(link);
  bool appended = false, repeat = false;
  {
    std::lock_guard lock(exportFileLock_);
    repeat = inFile_.count(key) > 0;
    if (!repeat && (appended = appendWrittenItem(request_.csvPath, folder_, result.line, link, result.missing)))
      inFile_.insert(key);
  }
  if (repeat) {
    // Another row of the same item got there first: the file holds each item once.
    std::error_code ignored;
    for (const std::string& picture : result.pictureFiles) fs::remove(picture, ignored);
    {
      std::lock_guard lock(rowClaimLock_);
      static const std::string kRepeat = text::gbk("  宝贝已在文件中，未再写入。");
      windowState().runLog().addLine(LogIcon::Success, title + kRepeat);
      --inFlight_;
    }
    ++repeats_;
    endIfComplete();
    return;
  }
  if (!appended) {
    putBack(row);
    failRun(request_.csvPath);
    return;
  }
  if (!result.missing.empty() || result.noPictures) {
    std::lock_guard lock(leftOutMutex_);
    (result.noPictures ? withoutPictures_ : picturesLeftOut_).push_back(link);
    missingPictures_.insert(missingPictures_.end(), result.missing.begin(), result.missing.end());
  }
  {
    std::lock_guard lock(rowClaimLock_);
    logWritten(title, result);
    --inFlight_;
  }
  ++written_;
  tellWatcher();
  recordExported(link, title, windowState().itemList().text(row, ItemList::kPrice), request_.csvPath);
  endIfComplete();
}

// Under the row claim lock: the lines of a written item. A tick only for an item with all its
// pictures; each picture left out is named with its address and why.
void ExportRun::logWritten(const std::string& title, const CaptureResult& result) {
  model::RunLog& log = windowState().runLog();
  static const std::string kLeftOut = text::gbk("  宝贝图片下载失败，已略过：");
  static const std::string kNone = text::gbk("  宝贝页面没有图片。");
  for (const MissingPicture& m : result.missing)
    log.addLine(LogIcon::Error, title + kLeftOut + m.address + text::gbk("（") + m.why + text::gbk("）"));
  if (result.noPictures) log.addLine(LogIcon::Error, title + kNone);
  if (!result.cutTitle.empty()) tellTitleCut(title, result.cutTitle);
  if (result.pictureFiles.empty()) {
    static const std::string kWithout = text::gbk("  宝贝已写入，没有图片。");
    log.addLine(LogIcon::Error, title + kWithout);
  } else if (!result.missing.empty()) {
    log.addLine(LogIcon::Error,
                title + text::gbk("  宝贝已写入，缺少" + std::to_string(result.missing.size()) + "张图片。"));
  } else {
    static const std::string kSuccess = text::gbk("  下载宝贝成功。");
    log.addLine(LogIcon::Success, title + kSuccess);
  }
}

// A taken row waits again at once (its line could not be written, or the run stops before it).
void ExportRun::putBack(int row) {
  std::lock_guard lock(rowClaimLock_);
  windowState().itemList().setRowValue(row, 0);
  firstCandidate_ = std::min(firstCandidate_, row);
  --inFlight_;
}

// Under the row claim lock: the row leaves the run for good (it stays taken, so nobody tries it
// again); the log line tells its end.
void ExportRun::settleGivenUp(int row, const std::string& why) {
  ++givenUp_;
  windowState().runLog().addLine(LogIcon::Error, windowState().itemList().text(row, ItemList::kTitle) + why);
}

// A page not read for a passing fault: error line saying why (empty or a server error:
// "下载宝贝服务器错误"), the row waiting again after its pause, or given up once it has failed as
// often as the policy allows.
void ExportRun::giveBack(int row, const std::string& title, const std::string& why) {
  ItemList& items = windowState().itemList();
  bool givenUp = false;
  {
    std::lock_guard lock(rowClaimLock_);
    static const std::string kServerError = text::gbk("  下载宝贝服务器错误，尝试重新下载。");
    static const std::string kStatus = text::gbk("错误状态 5");
    // A failure known to be something else is told as what it is.
    const bool serverError = why.empty() || why.rfind(kStatus, 0) == 0;
    windowState().runLog().addLine(
        LogIcon::Error,
        title + (serverError ? kServerError : text::gbk("  下载宝贝失败（") + why + text::gbk("），尝试重新下载。")));
    const int failures = retries_.recordFailure(row);
    --inFlight_;
    givenUp = policy_.maxFailuresPerRow > 0 && failures >= policy_.maxFailuresPerRow;
    if (givenUp) {
      // The log tells the whole run: the item's story ends here, not with "尝试重新下载".
      settleGivenUp(row, text::gbk("  下载失败" + std::to_string(failures) + "次，已放弃：") +
                             items.text(row, ItemList::kLink));
    } else {
      items.setRowValue(row, 0);
      firstCandidate_ = std::min(firstCandidate_, row);
    }
  }
  if (givenUp && policy_.onGivenUp) policy_.onGivenUp(row, {});
}

// A fault no later try can mend (a row without a link, an address off the marketplace, an item
// gone): the run log tells "<title>  <reason>，已放弃" and the address when there is one; counted
// and told like a row that failed too often.
void ExportRun::giveUp(int row, const std::string&, const std::string& reason, const std::string& address) {
  {
    std::lock_guard lock(rowClaimLock_);
    --inFlight_;
    settleGivenUp(row, "  " + reason + text::gbk(address.empty() ? "，已放弃。" : "，已放弃：") + address);
  }
  if (policy_.onGivenUp) policy_.onGivenUp(row, reason);
}

// When nothing has answered for a while the run stops as 停止 does: every line written stays, the
// rows not written wait for a later run into the same file. True when the run stops (or stopped).
// The worker that saw it tells it once the captures still busy have ended, as the last of them,
// so that the count is what the file holds.
bool ExportRun::stopIfNothingAnswers() {
  if (!web::answers::nothingAnswers()) return false;
  if (unreachable_.exchange(true)) return true;
  stop();
  // A run whose last row was written meanwhile ends as complete; its end waits for this worker.
  {
    std::unique_lock lock(workersMutex_);
    workersLeft_.wait(lock, [this] { return workers_ <= 1 || ending_; });
  }
  if (!ending_) tellUnreachable();
  return true;
}

void ExportRun::failRun(const std::string& path) {
  if (fileError_.exchange(true)) return;
  stop();
  runtime::postMessage(fileErrorText(path));
}

// The block page, or the verification page, stops the run as 停止 does: every line written stays,
// and the rows not written wait for a later run.
void ExportRun::blockRun(int row, bool verification) {
  // The run stops taking rows before the row goes back: another worker taking it at once would
  // ask the refusing marketplace for it again.
  if (blocked_.exchange(true)) {
    putBack(row);
    return;
  }
  verification_ = verification;
  stop();
  putBack(row);
  showExportStatus(text::gbk(verification ? "导出已停止：淘宝网需要验证。" : "导出已停止：淘宝网拒绝访问。"));
  const std::string& told = web::marketplace::refusalMessage(verification);
  windowState().runLog().addLine(LogIcon::Error, told);
  runtime::postMessage(told);
}

// ---- The end ----

// An end the run log tells, in the status line and the log, and in a box where asked for.
void ExportRun::tellLoggedEnd(const std::string& told, LogIcon icon) {
  showExportStatus(told);
  windowState().runLog().addLine(icon, told);
  if (request_.boxForLoggedEnd) runtime::postMessage(told);
}

// The status line after 停止: how far the file came (told once the captures still busy at the stop
// have written their lines).
void ExportRun::tellStopped() {
  const FileSummary file = fileSummary();
  model::showExportStopped(text::gbk("导出已停止：已写入" + std::to_string(file.items) + "/" + std::to_string(total_) +
                             "个宝贝") +
                   pictureParts(file) + text::gbk("。"));
}

// The end of a run that nothing answered.
void ExportRun::tellUnreachable() {
  const FileSummary file = fileSummary();
  tellLoggedEnd(text::gbk("无法连接到淘宝网，导出已停止：已写入" + std::to_string(file.items) + "/" +
                          std::to_string(total_) + "个宝贝") +
                    pictureParts(file) + text::gbk("。稍后导出到同一文件即可继续。"),
                LogIcon::Error);
}

// Ends the run once every row has been written: none waiting, none being captured. The end tells
// the whole file, the items an earlier run wrote into it included.
void ExportRun::endIfComplete() {
  {
    std::lock_guard lock(rowClaimLock_);
    if (!taking_ || inFlight_ > 0) return;
    if (windowState().itemList().countWithValue(0) > 0) return;
    if (ending_.exchange(true)) return;
  }
  {
    std::unique_lock lock(workersMutex_);
    taking_ = false;
    workersLeft_.notify_all();  // a worker waiting to tell that nothing answers gives way to this end
    workersLeft_.wait(lock, [this] { return workers_ <= 1; });
  }
  stop();
  if (givenUp_ == 0) {
    // Every row of the list is in the file: a later run into it may replace it without asking
    // for --resume. An unmarked record only asks more of that run.
    std::lock_guard lock(exportFileLock_);
    finishRecord(folder_);
  }
  const FileSummary file = fileSummary();
  const bool allIn = file.known ? file.notInFile.empty() : givenUp_ == 0;
  completed_ = allIn && file.missing.empty();
  const std::string inFile = text::gbk("，文件中有" + std::to_string(file.items) + "个宝贝");
  if (completed_ && file.withoutPictures.empty()) {
    showExportStatus(text::gbk("所有宝贝下载完成") + inFile + text::gbk("。"));
    if (request_.boxForWholeEnd) runtime::postMessage(text::gbk("下载完毕"));
    return;
  }
  // Whatever is not in the files is told whole: counted here, each item named in the run log.
  std::string told = text::gbk(completed_ ? "下载完毕" : "下载结束") + inFile;
  const std::size_t notIn = file.known ? file.notInFile.size() : static_cast<std::size_t>(givenUp_.load());
  if (notIn > 0) told += text::gbk("，" + std::to_string(notIn) + "个宝贝未能下载");
  told += pictureParts(file);
  // The log's closing line names each picture left out: item, position, address.
  std::string named;
  for (const MissingPicture& m : file.missing)
    named += (named.empty() ? text::gbk("（缺少图片：") : text::gbk("；")) + m.itemKey +
             text::gbk(" 第" + std::to_string(m.position) + "张 ") + m.address;
  if (!named.empty()) named += text::gbk("）");
  showExportStatus(told);
  windowState().runLog().addLine(completed_ ? LogIcon::Success : LogIcon::Error, told + named + text::gbk("。"));
  // Pictures left out can be fetched into the same file later: the message offers it.
  if (request_.boxForLoggedEnd)
    tellExportEnd(told + text::gbk("，详见运行日志。"), file.missing.empty() ? std::string() : request_.csvPath);
}

// ---- Entries ----

void setExportPolicy(ExportPolicy policy) {
  std::lock_guard lock(currentMutex);
  nextPolicy() = std::move(policy);
}

EndedFile endedFile(const ExportRun& run, int total) {
  const ExportReport report = run.report();
  const FileSummary file = run.fileSummary();
  EndedFile ended;
  ended.written = file.items;
  // Rows cannot be added during a run, so all of them written is the whole run written, even when
  // a stop came just as the last one was.
  ended.allWritten = file.known ? file.notInFile.empty() : report.completed || ended.written >= total;
  ended.missing = file.known ? static_cast<int>(file.notInFile.size()) : std::max(0, total - ended.written);
  ended.whole = ended.allWritten && !report.blocked && file.missing.empty();
  return ended;
}

std::shared_ptr<ExportRun> currentExport() {
  std::lock_guard lock(currentMutex);
  return currentRun();
}

Started startExport(const ExportRequest& request) {
  std::lock_guard start(startMutex);
  if (const auto earlier = currentExport(); earlier && earlier->running()) {
    tellWaitForWorkers();
    return {StartOutcome::kFailed};
  }
  ExportPolicy policy;
  {
    std::lock_guard lock(currentMutex);
    policy = nextPolicy();
  }
  auto run = std::make_shared<ExportRun>(request, std::move(policy));
  {
    // Current from before its workers start, so that what they do is read from it at once; a
    // refused start leaves the earlier run's report.
    std::lock_guard lock(currentMutex);
    std::swap(currentRun(), run);
  }
  Started started = currentExport()->begin();
  if (!started) {
    std::lock_guard lock(currentMutex);
    std::swap(currentRun(), run);
  }
  return started;
}

Started startExport(const std::string& csvPath, ExportStart start, const ExportRules& rules) {
  return startExport(ExportRequest{csvPath, start, true, rules});
}

void stopExport() {
  if (const auto run = currentExport(); run && run->takingRows()) run->stop();
}

ExportReport exportReport() {
  const auto run = currentExport();
  return run ? run->report() : ExportReport{};
}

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

std::string pictureFolderFor(const std::string& csvPath) {
  if (fs::path(csvPath).filename().string().size() <= 4) return {};
  return csvPath.substr(0, csvPath.size() - 4);
}

void onDownloadClicked() {
  // The run's state decides, never the button's caption: a stop is always possible, even when
  // the list became empty.
  if (const auto run = currentExport(); run && run->takingRows()) {
    run->stop(true);
    return;
  }
  if (windowState().itemList().rowCount() == 0) return;
  if (const auto run = currentExport(); run && run->running()) {
    tellWaitForWorkers();
    return;
  }
  const std::string path = runtime::chooseSaveFile("csv", "(*.csv)|*.csv");
  if (path.empty()) return;
  if (auto start = askHowToStart(path)) {
    ExportRules rules = windowRules();
    if (!chooseContinuedRules(path, *start, rules)) return;
    // The file changed between the question and the start (another export into it).
    const Started started = startExport(ExportRequest{path, *start, true, rules});
    if (started.outcome == StartOutcome::kUnfinished || started.outcome == StartOutcome::kOtherWork)
      runtime::showMessage(text::gbk("文件“" + path + "”已被另一个导出改变，请重新选择。"));
  }
}

void registerExportCommands() { windowState().setCommand(model::control::kDownload, onDownloadClicked); }

}  // namespace luxi::exporting
