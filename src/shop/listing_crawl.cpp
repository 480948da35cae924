#include "shop/listing_crawl.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "model/export_name.h"
#include "model/window_state.h"
#include "runtime/memory.h"
#include "shop/category_filter.h"
#include "shop/category_query.h"
#include "shop/query_presenter.h"
#include "shop/query_reads.h"
#include "shop/shop_history.h"
#include "shop/shop_page_parsers.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::shop {
namespace {

using model::windowState;
using text::gbk;

// A listing page, or why not; a page given up gets its run log line here.
PageText readListing(const Crawl& crawl, const std::string& address) {
  PageText read = readListingPage(crawl, address);
  if (read.end == PageEnd::kNoConnection || read.end == PageEnd::kNotRead) logPageGivenUp(address, read.why);
  return read;
}

// A listing page's items as rows of the item list and records of the item store, in one step so
// that the rows of the two workers never mix and rows and records keep the same order.
// The page's texts are moved into the records, and the rows copy them once: the list and the store
// each hold their own, nothing else does.
void showItems(const Crawl& crawl, const PageRecord& page, std::vector<ListedItem> items) {
  if (items.empty()) return;
  std::vector<model::ItemRow> rows;
  std::vector<model::ItemRecord> records;
  rows.reserve(items.size());
  records.reserve(items.size());
  for (ListedItem& item : items) {
    // The link is shown at once, so a row removed during the crawl can leave the store too.
    rows.push_back({item.title, item.price, item.link, {}, {}});
    records.push_back({page.category, page.subcategory, std::move(item.link), std::move(item.price),
                       std::move(item.title), page.node});
  }
  items = {};
  auto& s = model::itemStore();
  std::lock_guard lock(s.lock);
  // A later query starts only once this crawl's workers have ended; the check keeps it so.
  if (currentCrawl().get() != &crawl) return;
  const std::vector<int> added = windowState().itemList().appendItems(std::move(rows));
  windowState().itemList().scrollTo(added.back());
  s.records.insert(s.records.end(), std::make_move_iterator(records.begin()),
                     std::make_move_iterator(records.end()));
}

// One page: read it, show and store its items, expand a category's first page.
void listingWorker(const std::shared_ptr<Crawl>& crawl, const PageRecord& page) {
  const bool firstPage = Crawl::isFirstPage(page);
  Crawl::PageFate fate = Crawl::PageFate::kAbandoned;
  try {
    const PageText read = readListing(*crawl, page.pageAddress);
    switch (read.end) {
      case PageEnd::kPage: {
        showItems(*crawl, page, listedItems(read.text));
        if (firstPage) {
          bool capped = false;
          crawl->planFurtherPages(page, pageCount(read.text, &capped));
          if (capped) crawl->noteCapped();
          tellCapOnce(*crawl);
        }
        fate = Crawl::PageFate::kRead;
        break;
      }
      case PageEnd::kNoConnection:
      case PageEnd::kNotRead:
        fate = Crawl::PageFate::kGivenUp;
        break;
      case PageEnd::kBlocked:
        crawl->stopAtBlockPage(read.verification);
        break;
      case PageEnd::kStopped:
        break;
    }
  } catch (...) {
    // A worker never takes the program down: its page counts as given up.
    fate = Crawl::PageFate::kGivenUp;
  }
  crawl->workerEnded(fate, firstPage);
}

// The status line's progress: pages read of those planned so far, the items found.
void tellProgress(const Crawl& crawl) {
  std::size_t items = 0;
  {
    auto& s = model::itemStore();
    std::lock_guard lock(s.lock);
    items = s.records.size();
  }
  showQueryProgress(crawl.counts(), static_cast<int>(items));
}

void startWorker(const std::shared_ptr<Crawl>& crawl, const PageRecord& page) {
  try {
    std::thread(listingWorker, crawl, page).detach();
  } catch (const std::system_error&) {
    crawl->untake();
    logPageGivenUp(page.pageAddress);
  }
}

// The wait for the last worker; then the controls back to idle (so no export starts while a stopped
// crawl's workers still add rows), the refill (so that every row carries its link), the record for
// the shop history, and the closing message, posted so that this thread never waits for the user.
void endSteps(Crawl& crawl) {
  model::WindowState& window = windowState();
  for (;;) {
    crawl.wake().clear();
    tellProgress(crawl);
    if (crawl.counts().busy == 0) break;
    crawl.waitForChange();
  }
  showIdleControls();
  // The top node without its event: the refill below is the one the event would run.
  window.categoryTree().select(0, false);
  recordListedItems(crawl);
  const FilterCounts listed = runCategoryFilter(FilterForm::kCountLabel);
  // The crawl's pages and the lists made from them are freed by now (a hundred megabytes after a
  // page of 100,000 items).
  runtime::giveBackFreedMemory();
  endCrawl(crawl, listed, window.itemList().rowCount());
}

// `emptyList`: the item list is emptied first; the all-items plan did so before its first page.
void runCrawlDispatcher(const std::shared_ptr<Crawl>& crawl, bool emptyList) {
  try {
    if (emptyList) windowState().itemList().removeAll();
    model::setListedShop(crawl->request().shopName);
    for (;;) {
      crawl->wake().clear();
      tellProgress(*crawl);
      while (const auto page = crawl->take()) startWorker(crawl, *page);
      if (crawl->stopped() || !crawl->dispatching()) break;
      crawl->waitForChange();
    }
    endSteps(*crawl);
  } catch (...) {
    // Out of memory: the crawl ends here all the same, the controls idle.
    endQuery(*crawl, QueryEnd::kStopped);
  }
}

}  // namespace

void allItemsPlan(const std::shared_ptr<Crawl>& crawl, const std::string& shopAddress) {
  const std::string base = baseAddress(shopAddress);
  model::CategoryTree& tree = windowState().categoryTree();
  tree.clear();
  tree.addRoot(allCategoriesNode());
  windowState().itemList().removeAll();
  {
    // The plan's own fetch is page 1: its items are listed from it here, and the page is neither
    // fetched again nor kept while the workers read the others.
    const PageText first = readListing(*crawl, base);
    if (first.end == PageEnd::kPage) {
      bool capped = false;
      const int count = pageCount(first.text, &capped);
      const PageRecord page{gbk("所有宝贝"), {}, base + "&pageNum=1", {}};
      showItems(*crawl, page, listedItems(first.text));
      crawl->planRead(page);
      crawl->planFurtherPages({page.category, {}, base, {}}, count);
      if (capped) crawl->noteCapped();
      tellCapOnce(*crawl);
    } else if (first.end == PageEnd::kNoConnection || first.end == PageEnd::kNotRead) {
      crawl->planFetchGivenUp();
    } else if (first.end == PageEnd::kBlocked) {
      crawl->stopAtBlockPage(first.verification);
    }
  }
  runCrawlDispatcher(crawl, false);
}

void dispatch(const std::shared_ptr<Crawl>& crawl) { runCrawlDispatcher(crawl, true); }

}  // namespace luxi::shop
