#include "export/shop_queue.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "export/export_record.h"
#include "export/export_run.h"
#include "export/field_rules.h"
#include "history/recorder.h"
#include "model/control_names.h"
#include "model/window_state.h"
#include "shop/category_filter.h"
#include "shop/query_controls.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/page_fetcher.h"

namespace luxi::exporting {
namespace {

namespace fs = std::filesystem;

// The shops a queue in the folder has done whole today: the date on the first line, then one name
// a line. A resumed queue starts at the first shop not among them; a day later they are due again,
// so a daily run that resumes still looks at every shop. A fresh queue starts the file again; a
// queue that ends whole removes it.
constexpr const char* kJournal = ".luxi-queue";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Today's local date as YYYYMMDD.
std::string localDate() { return text::localTime(std::time(nullptr), "%Y%m%d"); }

// Whether `file` is one of the shop's queue files: STEM-YYYYMMDD.csv or STEM-YYYYMMDD-N.csv.
bool isQueueFileOf(const std::string& file, const std::string& stem) {
  if (file.size() < stem.size() + 13 || file.compare(0, stem.size() + 1, stem + "-") != 0) return false;
  std::string rest = file.substr(stem.size() + 1);
  if (rest.size() < 12 || rest.compare(rest.size() - 4, 4, ".csv") != 0) return false;
  rest.resize(rest.size() - 4);
  const auto digits = [](const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(rest.substr(0, 8))) return false;
  return rest.size() == 8 || (rest[8] == '-' && digits(rest.substr(9)));
}

// The shop's unfinished files in the folder, whatever their date, in name order.
std::vector<std::string> unfinishedFiles(const std::string& dir, const std::string& stem) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (isQueueFileOf(name, stem) && unfinishedExport(it->path().string())) found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A fresh file for the shop, dated today: STEM-DATE.csv, or -2, -3, … when a file of that name (or
// its picture folder) is there already.
std::string freshFile(const std::string& dir, const std::string& stem) {
  const std::string base = (fs::path(dir) / (stem + "-" + localDate())).string();
  std::error_code ec;
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    if (!fs::exists(name + ".csv", ec) && !fs::exists(name, ec)) return name + ".csv";
  }
}

std::set<std::string> doneToday(const std::string& dir) {
  std::ifstream in(fs::path(dir) / kJournal, std::ios::binary);
  std::set<std::string> done;
  std::string line;
  if (!std::getline(in, line) || line != localDate()) return done;
  while (std::getline(in, line)) done.insert(line);
  return done;
}

// A note not written only means the shop is done again by a later resumed queue.
void noteDone(const std::string& dir, const std::string& shop) {
  const bool first = doneToday(dir).empty();
  std::ofstream out(fs::path(dir) / kJournal, std::ios::binary | (first ? std::ios::trunc : std::ios::app));
  if (first) out << localDate() << '\n';
  out << shop << '\n';
}

bool finalState(QueueState s) { return s != QueueState::kWaiting && s != QueueState::kListing && s != QueueState::kExporting; }

}  // namespace

std::string trimmedName(const std::string& name) {
  std::size_t begin = 0, end = name.size();
  while (begin < end && isSpace(name[begin])) ++begin;
  while (end > begin && isSpace(name[end - 1])) --end;
  return name.substr(begin, end - begin);
}

std::string queueFileStem(const std::string& shop) {
  std::string stem = trimmedName(shop);
  for (char& c : stem)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  return stem;
}

std::vector<std::string> shopsFromText(const std::string& text) {
  std::vector<std::string> shops;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = trimmedName(text.substr(at, end - at));
    // A UTF-8 byte-order mark, as some editors write one, is no part of the first name.
    if (at == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line = trimmedName(line.substr(3));
    if (!line.empty() && line[0] != '#') shops.push_back(line);
    at = end + 1;
  }
  return shops;
}

void setNewOnlyFilter(bool newOnly, const std::vector<std::string>& keptAsNew) {
  model::WindowState& window = model::windowState();
  if (newOnly || window.isChecked(model::control::kNewOnly)) {
    shop::keepAsNew(keptAsNew);
    window.setChecked(model::control::kNewOnly, newOnly);
  }
  shop::takeFilterCounts();  // an earlier query's
}

shop::FilterCounts newOnlyCounts(bool newOnly, int& found) {
  found = model::windowState().itemList().rowCount();
  if (!newOnly) return {};
  // A crawl whose end did not refill (it failed on the way) gets its refill here.
  const std::optional<shop::FilterCounts> refilled = shop::takeFilterCounts();
  const shop::FilterCounts filtered = refilled ? *refilled : shop::runCategoryFilter(shop::FilterForm::kCountLabel);
  if (filtered.newOnly) found = filtered.total;
  return filtered;
}

bool unfinishedExport(const std::string& csvPath) {
  const auto earlier = readRecord(csvPath, pictureFolderFor(csvPath), exporting::fieldRules()->csvHeader);
  return earlier && !earlier->links.empty() && !earlier->finished;
}

// ---- The queue ----

std::shared_ptr<ShopQueue> ShopQueue::create(QueueRequest request) {
  return std::shared_ptr<ShopQueue>(new ShopQueue(std::move(request)));
}

ShopQueue::ShopQueue(QueueRequest request) : request_(std::move(request)) {
  // A shop named twice is worked once: a second turn would only write its items again.
  std::set<std::string> named;
  for (const std::string& shop : request_.shops)
    if (std::string name = trimmedName(shop); !name.empty() && named.insert(name).second) {
      QueueRow row;
      row.shop = std::move(name);
      rows_.push_back(std::move(row));
    }
}

void ShopQueue::setListener(std::function<void()> listener) { listener_ = std::move(listener); }

std::vector<QueueRow> ShopQueue::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

int ShopQueue::status() const {
  std::lock_guard lock(mutex_);
  int status = 0;
  for (const QueueRow& row : rows_)
    if (row.state != QueueState::kDoneBefore) status = std::max(status, row.status);
  return status;
}

void ShopQueue::stop() {
  stopAsked_ = true;
  wake_.raise();
}

QueueStart ShopQueue::start() {
  QueueStart told;
  // Export workers address rows by position, and a query empties the list: nothing else may run.
  if (started_.exchange(true) || shop::runningWork()) return told;
  std::error_code ec;
  fs::create_directories(request_.outDir, ec);
  if (!fs::is_directory(request_.outDir, ec)) {
    told.outcome = QueueStart::kNoFolder;
    return told;
  }
  // An unfinished file is never replaced unasked, as for one export: said before any shop starts.
  if (!request_.resume) {
    for (const QueueRow& row : rows_)
      for (std::string& file : unfinishedFiles(request_.outDir, queueFileStem(row.shop)))
        told.unfinished.push_back(std::move(file));
    if (!told.unfinished.empty()) {
      told.outcome = QueueStart::kUnfinished;
      return told;
    }
    fs::remove(fs::path(request_.outDir) / kJournal, ec);
  }
  running_ = true;
  try {
    std::thread([queue = shared_from_this()] { queue->run(); }).detach();
  } catch (const std::system_error&) {
    running_ = false;
    told.outcome = QueueStart::kNoThread;
    return told;
  }
  told.outcome = QueueStart::kStarted;
  return told;
}

void ShopQueue::tell() {
  if (listener_) listener_();
}

void ShopQueue::update(std::size_t index, const QueueRow& row) {
  {
    std::lock_guard lock(mutex_);
    rows_[index] = row;
  }
  tell();
}

void ShopQueue::run() {
  // Each shop is listed with the queue's own 只看新宝贝; the window's box is the seller's again at
  // the end, and the list shown is filtered by it.
  model::WindowState& window = model::windowState();
  const bool windowNewOnly = window.isChecked(model::control::kNewOnly);
  try {
    const std::set<std::string> done = request_.resume ? doneToday(request_.outDir) : std::set<std::string>{};
    for (std::size_t i = 0; i < rows_.size(); ++i) runShop(i, done);
    if (status() == 0) {
      std::error_code ec;
      fs::remove(fs::path(request_.outDir) / kJournal, ec);
    }
  } catch (...) {
    // A worker never takes the program down: the rows not come to an end are told as not started.
    std::lock_guard lock(mutex_);
    for (QueueRow& row : rows_)
      if (!finalState(row.state)) row.state = QueueState::kNotStarted;
  }
  if (window.isChecked(model::control::kNewOnly) != windowNewOnly) {
    window.setChecked(model::control::kNewOnly, windowNewOnly);
    try {
      shop::runCategoryFilter(shop::FilterForm::kCountLabel);
    } catch (...) {
      // The list stays as the last shop left it.
    }
  }
  running_ = false;
  tell();
}

void ShopQueue::runShop(std::size_t index, const std::set<std::string>& done) {
  QueueRow row = rows()[index];
  const auto anyRunBefore = [&] {
    std::lock_guard lock(mutex_);
    return std::any_of(rows_.begin(), rows_.begin() + static_cast<long>(index), [](const QueueRow& r) {
      return r.state != QueueState::kDoneBefore && r.state != QueueState::kNotStarted;
    });
  };
  const auto stopped = [&] {
    std::lock_guard lock(mutex_);
    return stopAsked_ || std::any_of(rows_.begin(), rows_.begin() + static_cast<long>(index), [](const QueueRow& r) {
             return r.state == QueueState::kBlocked || r.state == QueueState::kStopped ||
                    r.state == QueueState::kNotStarted;
           });
  };
  if (stopped()) {
    row.state = QueueState::kNotStarted;
    return update(index, row);
  }
  if (done.count(row.shop)) {
    row.state = QueueState::kDoneBefore;
    row.status = 0;
    return update(index, row);
  }
  if (anyRunBefore() && request_.pauseSeconds > 0) {
    row.pausedBefore = busyPageBefore_ ? 2 * request_.pauseSeconds : request_.pauseSeconds;
    update(index, row);
    if (!pause(row.pausedBefore)) {
      row.state = QueueState::kNotStarted;
      return update(index, row);
    }
  }
  const std::string stem = queueFileStem(row.shop);
  const std::vector<std::string> unfinished =
      request_.resume ? unfinishedFiles(request_.outDir, stem) : std::vector<std::string>{};
  row.resumed = !unfinished.empty();
  const std::string file = row.resumed ? unfinished.back() : freshFile(request_.outDir, stem);
  const int busyPages = web::busyPagesMet();

  // Going on with an export, its items stay part of the new-only list: they are in the file, or
  // will be again.
  std::vector<std::string> keptAsNew;
  if (request_.newOnly && row.resumed)
    if (auto earlier = readRecord(file, pictureFolderFor(file), exporting::fieldRules()->csvHeader)) {
      keptAsNew = std::move(earlier->links);
      keptAsNew.insert(keptAsNew.end(), earlier->work.begin(), earlier->work.end());
    }
  row.state = QueueState::kListing;
  update(index, row);
  bool listedWhole = false;
  if (listShop(row, keptAsNew, listedWhole)) {
    update(index, row);
    exportShop(index, row, listedWhole, file, row.resumed);
  }
  busyPageBefore_ = web::busyPagesMet() > busyPages;
  if (row.status == 0) noteDone(request_.outDir, row.shop);
  update(index, row);
}

bool ShopQueue::pause(int seconds) {
  const auto deadline = web::WakeSignal::Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    wake_.clear();
    if (stopAsked_) return false;
    if (web::WakeSignal::Clock::now() >= deadline) return true;
    wake_.waitUntil(deadline);
  }
}

// The shop's query, as 不分类查 runs it, then the new-only filter as 只看新宝贝 applies it. False,
// with the row's end set, when nothing is to be exported.
bool ShopQueue::listShop(QueueRow& row, const std::vector<std::string>& keptAsNew, bool& whole) {
  const auto fail = [&row](QueueFailure failure) {
    row.state = QueueState::kFailed;
    row.failure = failure;
    row.status = 1;
    return false;
  };
  if (request_.newOnly) {
    // Without it every item would pass for new: the whole shop again, not what was asked.
    history::Recorder* recorder = history::recorder();
    if (!recorder || !recorder->available()) return fail(QueueFailure::kNoHistory);
  }
  setNewOnlyFilter(request_.newOnly, keptAsNew);
  const std::shared_ptr<shop::Crawl> crawl = shop::startQuery({.shopName = text::gbk(row.shop), .quiet = true});
  if (!crawl) return fail(QueueFailure::kNotListed);
  crawl->setWatcher(std::shared_ptr<web::WakeSignal>(shared_from_this(), &wake_));
  bool stopping = false;
  for (;;) {
    // Cleared before the look, so that a change after it ends the wait at once.
    wake_.clear();
    if (crawl->ended()) break;
    if (stopAsked_ && !stopping) {
      stopping = true;
      shop::stopQuery();
    }
    tell();  // the listing's progress
    // Every change wakes it; the bound only keeps a lost raise from hanging the queue.
    wake_.waitUntil(web::WakeSignal::Clock::now() + std::chrono::seconds(60));
  }
  crawl->setWatcher(nullptr);
  const shop::QueryEnd end = crawl->end();
  const shop::Crawl::Counts counts = crawl->counts();
  if (end == shop::QueryEnd::kBlocked || counts.blocked) {
    row.state = QueueState::kBlocked;
    row.status = 1;
    return false;
  }
  if (end == shop::QueryEnd::kStopped || stopAsked_) {
    row.state = QueueState::kStopped;
    row.status = 1;
    return false;
  }
  if (end != shop::QueryEnd::kFinished) return fail(QueueFailure::kNotListed);

  row.listed = true;
  newOnlyCounts(request_.newOnly, row.found);
  whole = counts.givenUp == 0 && counts.countUnknown == 0 && !counts.capped;
  row.fresh = model::windowState().itemList().rowCount();
  row.missing = row.fresh;
  if (row.fresh == 0 && request_.newOnly) {
    row.state = QueueState::kNothingNew;
    row.status = whole ? 0 : 1;
    if (!whole) row.state = QueueState::kUnfinished;
    return false;
  }
  if (row.fresh == 0) return fail(QueueFailure::kNoItems);
  return true;
}

// The listed items exported into `file` as 按钮下载 exports them; waits on the run's own wake.
void ShopQueue::exportShop(std::size_t index, QueueRow& row, bool listedWhole, const std::string& file, bool resume) {
  const auto fail = [&row](QueueFailure failure, int status) {
    row.state = QueueState::kFailed;
    row.failure = failure;
    row.status = status;
  };
  // Before anything of the file is read: another export may be writing it.
  if (exportFileHeld(file)) return fail(QueueFailure::kFileHeld, 1);
  ExportRules rules = request_.rules;
  if (resume)
    if (const auto earlier = readRecord(file, pictureFolderFor(file), exporting::fieldRules()->csvHeader);
        earlier && !earlier->links.empty()) {
      // One file never holds rows written by two rule sets.
      if (request_.recordRules)
        rules = earlier->rules;
      else if (!(rules == earlier->rules))
        return fail(QueueFailure::kOtherRules, 2);
    }
  // The row tells the shop's end: no box for it, in the window or on the command line.
  const Started started = startExport({.csvPath = file,
                                       .start = resume ? ExportStart::kContinue : ExportStart::kAfresh,
                                       .boxForLoggedEnd = false,
                                       .rules = rules,
                                       .boxForWholeEnd = false});
  switch (started.outcome) {
    case StartOutcome::kStarted: break;
    case StartOutcome::kUnfinished: return fail(QueueFailure::kNotStarted, 2);
    case StartOutcome::kOtherWork: return fail(QueueFailure::kOtherWork, 2);
    case StartOutcome::kHeld: return fail(QueueFailure::kFileHeld, 1);
    case StartOutcome::kFailed: return fail(QueueFailure::kNotStarted, 1);
  }
  const std::shared_ptr<ExportRun> run = started.run;
  row.run = run;
  row.file = file;
  row.state = QueueState::kExporting;
  update(index, row);
  run->setWatcher(std::shared_ptr<web::WakeSignal>(shared_from_this(), &wake_));
  bool stopping = false;
  for (;;) {
    wake_.clear();
    if (!run->running()) break;
    if (stopAsked_ && !stopping) {
      stopping = true;
      run->stop(/*byUser=*/true);
    }
    tell();  // the export's progress
    wake_.waitUntil(web::WakeSignal::Clock::now() + std::chrono::seconds(60));
  }
  run->setWatcher(nullptr);

  // The whole file, the items an earlier run wrote included, not only this run's counts.
  const EndedFile ended = endedFile(*run, row.fresh);
  row.written = ended.written;
  row.missing = ended.missing;
  std::error_code ec;
  if (!fs::exists(file, ec)) row.file.clear();
  row.status = ended.whole && listedWhole ? 0 : 1;
  row.state = run->report().blocked ? QueueState::kBlocked
              : row.status == 0 ? QueueState::kWhole
              : stopping        ? QueueState::kStopped
                                : QueueState::kUnfinished;
}

}  // namespace luxi::exporting
