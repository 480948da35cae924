#include "shop/query_controls.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "model/item_store.h"
#include "model/window_state.h"
#include "shop/category_filter.h"
#include "shop/category_query.h"
#include "shop/listing_crawl.h"
#include "shop/shop_search.h"
#include "text/gbk.h"
#include "web/connection_pool.h"
#include "web/request_engine.h"

namespace luxi::shop {
namespace {

namespace control = model::control;
using model::windowState;
using text::gbk;

// Empties the item store, removes the tree's selection (which empties the item list through the
// filter) and clears the tree. Only once a shop was found: a failed search changes nothing.
void clearEarlierQuery() {
  auto& s = model::itemStore();
  {
    std::lock_guard lock(s.lock);
    s.records.clear();
  }
  model::CategoryTree& tree = windowState().categoryTree();
  tree.select(-1);
  tree.clear();
}

// The query's thread: the search, then the category query or the all-items plan, then the crawl's
// dispatcher, all here; the thread ends with the query.
void runQueryThread(const std::shared_ptr<Crawl>& crawl) {
  try {
    const SearchResult found = shopSearch(*crawl, crawl->request().shopName);
    if (!searchEndsQuery(*crawl, found)) {
      crawl->setShopAddress(found.address);
      // The second listing worker's connection opens now, its handshake paid while the first
      // listing page (or the home page) is read.
      const web::RequestTarget shop = web::requestTarget(found.address);
      web::pool::openSpare(shop.host, shop.port);
      clearEarlierQuery();
      if (crawl->request().byCategory)
        categoryQuery(crawl, found.address);
      else
        allItemsPlan(crawl, found.address);
    }
  } catch (...) {
    // Out of memory on the way: the query ends all the same, below.
  }
  if (!crawl->ended()) endQuery(*crawl, QueryEnd::kStopped);
}

// The running query that a click on its button stops: not ended, not stopped already.
std::shared_ptr<Crawl> stoppableQuery() {
  std::shared_ptr<Crawl> crawl = currentCrawl();
  if (!crawl || crawl->ended() || crawl->stopAsked()) return nullptr;
  return crawl;
}

// The controls show the stop at once; the crawl ends by itself.
void stop(Crawl& crawl) {
  showQueryStopping(crawl.request());
  crawl.stop();
}

void onQueryClicked(bool byCategory) {
  const std::shared_ptr<Crawl> running = stoppableQuery();
  if (running && running->request().byCategory == byCategory)
    stop(*running);
  else
    startQuery({windowState().caption(control::kShopNameBox), byCategory});
}

}  // namespace

std::shared_ptr<Crawl> startQuery(QueryRequest request) {
  // Export workers address rows by position; a crawl would empty the list under them.
  if (runningWork()) {
    tellWorkStillRunning();
    return nullptr;
  }
  request.shopName = trimmedShopName(request.shopName);
  showQueryRunning(request);
  std::shared_ptr<Crawl> crawl = beginCrawl(std::move(request));
  try {
    std::thread(runQueryThread, crawl).detach();
  } catch (const std::system_error&) {
    endQuery(*crawl, QueryEnd::kBusy, gbk("查询未能开始，请稍后再试。"));
    return nullptr;
  }
  return crawl;
}

bool runningWork() {
  // Export workers still finishing after a stop address rows by position; a crawl would empty the
  // list under them.
  const auto crawl = currentCrawl();
  return (crawl && !crawl->ended()) || windowState().itemList().heldByExport();
}

void onItemOnlyQueryClicked() {
  model::WindowState& window = windowState();
  if (window.categoryWindowVisible()) window.hideCategoryWindow();
  onQueryClicked(false);
}

void onCategoryQueryClicked() { onQueryClicked(true); }

bool stopQuery() {
  const std::shared_ptr<Crawl> running = stoppableQuery();
  if (!running) return false;
  stop(*running);
  return true;
}

void registerQueryCommands() {
  windowState().setCommand(control::kItemOnlyQuery, onItemOnlyQueryClicked);
  windowState().setCommand(control::kCategoryQuery, onCategoryQueryClicked);
  bindTreeEvents();
}

QueryOutcome runQuery(const std::string& gbkShopName, bool byCategory) {
  QueryOutcome outcome;
  const std::shared_ptr<Crawl> crawl = startQuery({gbkShopName, byCategory});
  if (!crawl) return outcome;
  for (;;) {
    crawl->endedSignal().clear();
    if (crawl->ended()) break;
    crawl->endedSignal().wait(1000);
  }
  outcome.end = crawl->end();
  outcome.counts = crawl->counts();
  return outcome;
}

}  // namespace luxi::shop
