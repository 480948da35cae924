#pragma once
// A queue of shops: each shop in turn found, listed (only its new items, when asked) and exported
// into a dated file of its own in one folder, DIR/NAME-YYYYMMDD.csv, with a pause between two shops
// so that a long queue does not get the seller blocked.
//
// The queue is a work object, as a query and an export run are: made with its request, started
// once, it runs on a thread of its own one query and one export run after another, through the
// same entries as the window's buttons, and keeps a row per shop. Every change of a row calls the
// listener (on the queue's thread): the window's tab 店铺队列 posts itself a catch-up, `luxi export
// --out-dir` raises its loop's wake. stop() ends the shop being worked on (the listing stopped, or
// the export stopped as 停止 stops it) and the queue with it; the pause between shops is a wait
// that a stop ends at once. No step of the queue waits while holding a lock.
//
//   auto queue = exporting::ShopQueue::create({{"江南布衣坊", "老街杂货铺"}, "/home/me/导出", true});
//   queue->setListener([] { /* rows() changed */ });
//   if (queue->start().outcome == exporting::QueueStart::kStarted) ...  // queue->running() until its end

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "export/export_rules.h"
#include "shop/category_filter.h"
#include "web/wake_signal.h"

namespace luxi::exporting {

class ExportRun;

// Where a shop of the queue is.
enum class QueueState {
  kWaiting,     // not reached yet
  kListing,     // its query runs
  kExporting,   // its export runs
  kWhole,       // every item asked for is in its file
  kNothingNew,  // listed whole, nothing new: no file written
  kUnfinished,  // exported, but items or pictures are missing, or listing pages were given up
  kFailed,      // not listed or not exported: see QueueRow::failure
  kStopped,     // stop() came while it was worked on
  kBlocked,     // the block page or the verification page: the queue stops
  kNotStarted,  // the queue stopped before it
  kDoneBefore,  // with resume: the queue finished it earlier today
};

enum class QueueFailure {
  kNone,
  kNotListed,     // no shop found, the marketplace not reached, its home page not read (told)
  kNoHistory,     // new items only, but the shop history cannot be read
  kNoItems,       // the shop lists no item
  kFileHeld,      // another export writes the file (told)
  kNotStarted,    // the export did not start (told)
  kOtherWork,     // resume into a file that holds another export's items
  kOtherRules,    // resume with rules other than those the file was written with
};

struct QueueRow {
  std::string shop;  // UTF-8, trimmed
  QueueState state = QueueState::kWaiting;
  QueueFailure failure = QueueFailure::kNone;
  // As `luxi export --shop NAME --out FILE` would end: 0 whole, 1 not, 2 refused.
  int status = 1;
  bool listed = false;  // found and listed: the counts below mean something
  int found = 0;        // items of the shop
  int fresh = 0;        // of them, those to export (new items only: the new ones)
  int written = 0;      // items in the file
  int missing = 0;      // items to export that are not in the file
  std::string file;     // the file written or gone on with; empty for none
  int pausedBefore = 0; // seconds waited before the shop started
  bool resumed = false; // its export went on with an unfinished file
  std::shared_ptr<ExportRun> run;  // its export run, once started
};

struct QueueRequest {
  std::vector<std::string> shops;  // UTF-8; trimmed here, empty ones and repeats left out
  std::string outDir;
  bool newOnly = false;
  // Go on with the unfinished files in the folder, whatever their date, and leave out the shops the
  // queue finished earlier today. Without it an unfinished file of a shop refuses the start.
  bool resume = false;
  int pauseSeconds = 10;  // twice that after a shop met the marketplace's busy page
  ExportRules rules = {};
  // With resume: a file gone on with keeps the rules its record holds. Else the rules must be those.
  bool recordRules = true;
};

struct QueueStart {
  enum Outcome {
    kStarted,
    kBusy,        // a query or an export runs, or this queue was started already
    kNoFolder,    // the folder cannot be made
    kUnfinished,  // without resume: `unfinished` names the files
    kNoThread,
  } outcome = kBusy;
  std::vector<std::string> unfinished;
};

class ShopQueue : public std::enable_shared_from_this<ShopQueue> {
 public:
  static std::shared_ptr<ShopQueue> create(QueueRequest request);
  ShopQueue(const ShopQueue&) = delete;
  ShopQueue& operator=(const ShopQueue&) = delete;

  // Called on the queue's thread after every change of the rows, and once more at its end. Set it
  // before start().
  void setListener(std::function<void()> listener);
  // Checks the folder and its files, then starts the queue's thread. Once only.
  QueueStart start();
  // Any thread: the shop being worked on stops, the rest are not started.
  void stop();
  bool stopAsked() const { return stopAsked_; }
  // Started and not yet ended.
  bool running() const { return running_; }
  std::vector<QueueRow> rows() const;
  // 0 when every shop is whole (or done before), else the highest status of a shop.
  int status() const;
  const QueueRequest& request() const { return request_; }

 private:
  explicit ShopQueue(QueueRequest request);
  void run();
  void runShop(std::size_t index, const std::set<std::string>& done);
  bool listShop(QueueRow& row, const std::vector<std::string>& keptAsNew, bool& whole);
  void exportShop(std::size_t index, QueueRow& row, bool listedWhole, const std::string& file, bool resume);
  bool pause(int seconds);
  void update(std::size_t index, const QueueRow& row);
  void tell();

  const QueueRequest request_;
  mutable std::mutex mutex_;  // the rows
  std::vector<QueueRow> rows_;
  std::function<void()> listener_;
  web::WakeSignal wake_;  // raised by the crawl, the export run and stop()
  std::atomic<bool> started_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> stopAsked_{false};
  bool busyPageBefore_ = false;  // the shop before met the busy page: the pause doubles (queue's thread)
};

// The name trimmed of white space around it.
std::string trimmedName(const std::string& name);

// The part of a queue file's name a shop gives: the name trimmed, "/" and control characters
// made "_".
std::string queueFileStem(const std::string& shop);

// The shops of a text (UTF-8) such as a shops file or the tab's list: one name a line, trimmed;
// blank lines and "#" comments left out.
std::vector<std::string> shopsFromText(const std::string& text);

// Before a shop's query: 只看新宝贝 ticked as `newOnly` says, keeping the links of `keptAsNew` (an
// unfinished export's) among the new ones, so that the crawl's own refill is the one filter run.
void setNewOnlyFilter(bool newOnly, const std::vector<std::string>& keptAsNew);
// After the query: what the new-only filter listed (refilled here when the crawl's end did not).
// `found` takes the items of the shop before the filter.
shop::FilterCounts newOnlyCounts(bool newOnly, int& found);

// Whether the export into `csvPath` is unfinished: its record lists items and is not marked
// finished.
bool unfinishedExport(const std::string& csvPath);

}  // namespace luxi::exporting
