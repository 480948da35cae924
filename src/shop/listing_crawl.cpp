#include "shop/listing_crawl.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/shared_state.h"
#include "shell/ui_thread.h"
#include "shell/window_state.h"
#include "shop/category_filter.h"
#include "shop/category_query.h"
#include "shop/page_reading.h"
#include "shop/query_controls.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/timed_fetch.h"

namespace luxi::shop {
namespace {

namespace control = shell::control;
using shell::PageRecord;
using shell::sharedState;
using shell::windowState;
using text::gbk;

constexpr int kWorkerSlots = 2;
// How long the dispatcher waits at most between looks at the crawl state; a worker's end wakes
// it at once.
constexpr int kDispatchLookMs = 50;
constexpr int kEndLookMs = 100;

struct CrawlState {
  web::WakeSignal workerEnded;
  web::WakeSignal queryEnded;
  std::atomic<bool> dispatching{false};
  std::atomic<int> pagesGivenUp{0};
  std::atomic<bool> capped{false};
  std::mutex policyMutex;
  CrawlPolicy policy;
};

CrawlState& crawl() {
  static auto* state = new CrawlState;  // workers may outlive main's statics
  return *state;
}

const std::string& takenStatus() {
  static const std::string s = gbk("已查");
  return s;
}

const std::string& capText() {
  static const std::string n = std::to_string(kMaxPlannedPages);
  static const std::string s = gbk("店铺的宝贝列表页超过") + n + gbk("页，只读取前") + n + gbk("页。");
  return s;
}

void logCapOnce() {
  if (crawl().capped.exchange(true)) return;
  windowState().runLog().addLine(shell::LogIcon::Error, capText());
}

// Waits up to `ms` for the next try, in short steps, ending early when the query is stopped.
void pauseBeforeRetry(int ms) {
  auto& s = sharedState();
  for (int waited = 0; waited < ms && s.crawlRunning == 1; waited += kDispatchLookMs)
    web::responsiveDelay(std::min(kDispatchLookMs, ms - waited));
}

// A listing page as a GBK text, tried again after a growing pause while the reply is missing, has
// an error status or is the block page. Empty when given up; a stopped query gives up quietly.
std::string fetchListingPage(const std::string& address) {
  const CrawlPolicy policy = crawlPolicy();
  auto& s = sharedState();
  for (int attempt = 0;; ++attempt) {
    std::string page(text::textOf(web::fetchGoodReply(address)));
    if (!page.empty() && !isBlockPage(page)) return page;
    if (attempt >= policy.retries || s.crawlRunning != 1) break;
    pauseBeforeRetry(policy.firstPauseMs << std::min(attempt, 10));
  }
  if (s.crawlRunning == 1) {
    ++crawl().pagesGivenUp;
    windowState().runLog().addLine(shell::LogIcon::Error, gbk("宝贝列表页未能读取，已放弃：") + address);
  }
  return {};
}

// Appends the pages 2 to `count` of the page at `first` (under the page lock), as long as the page
// list stays within kMaxPlannedPages; false when it would have grown past it.
bool appendFurtherPages(const PageRecord& first, int count) {
  auto& s = sharedState();
  for (int i = 2; i <= count; ++i) {
    if (s.pageList.size() >= static_cast<std::size_t>(kMaxPlannedPages)) return false;
    s.pageList.push_back(
        {first.category, first.subcategory, first.pageAddress + "&pageNum=" + std::to_string(i), {}, first.node});
  }
  return true;
}

// Under the page lock, right after the worker count went down.
void endCheck() {
  auto& s = sharedState();
  if (s.workerCount != 0) return;
  const bool untaken = std::any_of(s.pageList.begin(), s.pageList.end(),
                                   [](const PageRecord& r) { return r.status.empty(); });
  if (untaken) {
    s.workersIdle = 0;
    s.crawlDone = 0;
  } else {
    s.crawlDone = 1;
  }
}

// The worker has ended: counted off under the page lock with the end check, and the dispatcher
// woken to fill its slot.
void workerEnded() {
  auto& s = sharedState();
  {
    std::lock_guard lock(s.pageLock);
    --s.workerCount;
    endCheck();
  }
  crawl().workerEnded.raise();
}

// One page: take it, fetch it, show and store its items, expand a category's first page.
void listingWorker() {
  auto& s = sharedState();
  try {
    PageRecord page;
    {
      std::lock_guard lock(s.pageLock);
      const auto it = std::find_if(s.pageList.begin(), s.pageList.end(),
                                   [](const PageRecord& r) { return r.status.empty(); });
      if (it == s.pageList.end()) {
        // Nothing left to take: counted off in the same step, so that no expansion slips in
        // between the look and the idle flag.
        --s.workerCount;
        s.workersIdle = 1;
        endCheck();
        crawl().workerEnded.raise();
        return;
      }
      it->status = takenStatus();
      page = *it;
    }
    const std::string body = fetchListingPage(page.pageAddress);
    const std::vector<ListedItem> items = listedItems(body);
    if (!items.empty()) {
      std::vector<shell::ItemRow> rows;
      std::vector<shell::ItemRecord> records;
      for (const ListedItem& item : items) {
        // The link is shown at once, so a row removed during the crawl can leave the store too.
        rows.push_back({item.title, item.price, item.link, {}, {}});
        records.push_back({page.category, page.subcategory, item.link, item.price, item.title, page.node});
      }
      // One page's rows and records in one step, so that the rows of the two workers never mix
      // and rows and records keep the same order.
      std::lock_guard lock(s.listLock);
      const std::vector<int> added = windowState().itemList().appendItems(rows);
      windowState().itemList().scrollTo(added.back());
      s.itemStore.insert(s.itemStore.end(), records.begin(), records.end());
    }
    if (!body.empty() && !text::contains(page.pageAddress, "&pageNum=")) {
      bool capped = false;
      const int count = pageCount(body, &capped);
      {
        std::lock_guard lock(s.pageLock);
        if (!appendFurtherPages(page, count)) capped = true;
        if (count >= 2) s.workersIdle = 0;
      }
      if (capped) logCapOnce();
    }
  } catch (...) {
    // A worker never takes the program down: its page gives what it gave so far.
  }
  workerEnded();
}

// Starts one listing worker, counted before it runs.
void startWorker() {
  auto& s = sharedState();
  {
    std::lock_guard lock(s.pageLock);
    ++s.workerCount;
  }
  try {
    std::thread(listingWorker).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(s.pageLock);
    --s.workerCount;
    endCheck();
  }
}

// Waits, processing window messages, until `busy` turns false or a worker ends; at most `ms`.
template <typename Busy>
void waitWhile(Busy busy, int ms) {
  web::WakeSignal& ended = crawl().workerEnded;
  ended.clear();
  if (busy()) ended.wait(ms);
}

void endSteps() {
  auto& s = sharedState();
  shell::WindowState& window = windowState();
  s.workersIdle = 0;
  s.crawlDone = 0;
  s.crawlRunning = 0;
  window.setEnabled(control::kCategoryQuery, true);
  window.setEnabled(control::kItemOnlyQuery, true);
  window.setEnabled(control::kDownload, true);
  window.categoryTree().select(0);
  runCategoryFilter(FilterForm::kCountLabel);
  window.setVisible(control::kQueryLabel, false);
  window.setTimerPeriod(0);
  window.setCaption(control::kCategoryQuery, categoryIdleCaption());
  window.setCaption(control::kItemOnlyQuery, itemOnlyIdleCaption());
  while (s.workerCount > 0) waitWhile([&] { return s.workerCount > 0; }, kEndLookMs);
}

void runCrawlDispatcher() {
  auto& s = sharedState();
  CrawlState& c = crawl();
  c.dispatching = true;
  try {
    {
      std::lock_guard lock(s.pageLock);
      s.plannedPageCount = static_cast<std::int32_t>(s.pageList.size());
    }
    windowState().itemList().removeAll();
    while (s.crawlDone == 0 && s.plannedPageCount >= 1 && s.crawlRunning == 1) {
      const auto slotsTaken = [&] {
        return s.crawlDone == 0 && (s.workerCount >= kWorkerSlots || s.workersIdle == 1);
      };
      while (slotsTaken()) waitWhile(slotsTaken, kDispatchLookMs);
      if (s.crawlDone == 0 && s.workersIdle == 0) startWorker();
    }
    endSteps();
    shell::showMessage(crawlEndMessage(c.pagesGivenUp, c.capped));
  } catch (...) {
    // Out of memory on the UI thread: the crawl ends here; a stop click restores the captions.
  }
  c.dispatching = false;
  c.queryEnded.raise();
}

}  // namespace

void setCrawlPolicy(CrawlPolicy policy) {
  std::lock_guard lock(crawl().policyMutex);
  crawl().policy = policy;
}

CrawlPolicy crawlPolicy() {
  std::lock_guard lock(crawl().policyMutex);
  return crawl().policy;
}

void allItemsPlan(const std::string& shopAddress) {
  auto& s = sharedState();
  const std::string base = baseAddress(shopAddress);
  bool capped = false;
  const int count = pageCount(fetchListingPage(base), &capped);
  if (capped) logCapOnce();
  {
    std::lock_guard lock(s.pageLock);
    const PageRecord first{gbk("所有宝贝"), {}, base + "&pageNum=1", {}, -1};
    s.pageList.push_back(first);
    appendFurtherPages({first.category, {}, base, {}, -1}, count);
  }
  shell::CategoryTree& tree = windowState().categoryTree();
  tree.clear();
  tree.addRoot(allCategoriesNode());
  handOffToDispatcher();
}

void handOffToDispatcher() { shell::runOnUiThread(runCrawlDispatcher); }

CrawlReport crawlReport() {
  const CrawlState& c = crawl();
  return {c.dispatching.load(), c.pagesGivenUp.load(), c.capped.load()};
}

void resetCrawlReport() {
  crawl().pagesGivenUp = 0;
  crawl().capped = false;
}

void wakeDispatcher() { crawl().workerEnded.raise(); }

web::WakeSignal& queryEnded() { return crawl().queryEnded; }

void noteCapped() { logCapOnce(); }

std::string crawlEndMessage(int pagesGivenUp, bool capped) {
  std::string message = gbk("查询完毕。");
  if (capped) message += capText();
  if (pagesGivenUp > 0)
    message += gbk("有") + std::to_string(pagesGivenUp) + gbk("页未能读取，详见运行日志。");
  return message;
}

}  // namespace luxi::shop
