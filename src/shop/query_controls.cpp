#include "shop/query_controls.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "model/item_store.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "shop/category_filter.h"
#include "shop/category_query.h"
#include "shop/listing_crawl.h"
#include "shop/page_reading.h"
#include "shop/shop_search.h"
#include "text/gbk.h"
#include "web/marketplace.h"
#include "web/page_reader.h"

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

// The end of a search that got replies but no search answer, told as what came instead: the
// marketplace busy or asking for a login, or 超时, 重定向循环, 错误状态 500, ...
std::string notAnsweringMessage(const std::string& why) {
  const auto wordsOf = [](web::ReadOutcome outcome) {
    web::PageRead read;
    read.outcome = outcome;
    return web::whyNotRead(read);
  };
  static const std::string busy = wordsOf(web::ReadOutcome::busyPage);
  static const std::string login = wordsOf(web::ReadOutcome::loginPage);
  static const std::string notThePage = wordsOf(web::ReadOutcome::notThePage);
  if (why == busy) return gbk("淘宝网繁忙，店铺搜索没有完成，请稍后再试。");
  if (why == login) return gbk("淘宝网需要登录，店铺搜索没有完成，请稍后再试。");
  const std::string what = why.empty() || why == notThePage ? gbk("不是搜索结果页") : why;
  return gbk("淘宝网没有正常应答（") + what + gbk("），店铺搜索没有完成，请稍后再试。");
}

// Where the search left the query: an end with its message, or the shop's address to go on with.
bool searchEndsQuery(Crawl& crawl, const SearchResult& found) {
  const auto logWhy = [&found](const char* what) {
    windowState().runLog().addLine(model::LogIcon::Error, gbk(what) + found.why);
  };
  switch (found.end) {
    case SearchEnd::kFound:
      return false;
    case SearchEnd::kNoShop:
      endQuery(crawl, QueryEnd::kNoShop, gbk("没有找到您要查询的店铺。"));
      return true;
    case SearchEnd::kUnreachable:
      logWhy("店铺搜索未能连接到淘宝网：");
      endQuery(crawl, QueryEnd::kSearchFailed, gbk("无法连接到淘宝网，店铺搜索没有完成，请检查网络后再试。"));
      return true;
    case SearchEnd::kNotAnswering: {
      logWhy("店铺搜索没有得到搜索结果页：");
      endQuery(crawl, QueryEnd::kSearchFailed, notAnsweringMessage(found.why));
      return true;
    }
    case SearchEnd::kBlocked:
      logRefusal(found.verification);
      endQuery(crawl, QueryEnd::kBlocked, web::marketplace::refusalMessage(found.verification), gbk("提示"));
      return true;
    case SearchEnd::kStopped:
      endQuery(crawl, QueryEnd::kStopped, crawlStopMessage(crawl.counts(), 0));
      return true;
  }
  return true;
}

// The query's thread: the search, then the category query or the all-items plan, then the crawl's
// dispatcher, all here; the thread ends with the query.
void runQueryThread(const std::shared_ptr<Crawl>& crawl) {
  try {
    const SearchResult found = shopSearch(*crawl, crawl->request().shopName);
    if (!searchEndsQuery(*crawl, found)) {
      crawl->setShopAddress(found.address);
      clearEarlierQuery();
      if (crawl->request().byCategory)
        categoryQuery(crawl, found.address);
      else
        allItemsPlan(crawl, found.address);
    }
  } catch (...) {
    // Out of memory on the way: the query ends all the same, below.
  }
  if (!crawl->ended()) {
    showIdleControls();
    crawl->finish(QueryEnd::kStopped);
  }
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
    runtime::showMessage(gbk("请等待所有线程结束。"));
    return nullptr;
  }
  request.shopName = trimmedShopName(request.shopName);
  showQueryRunning(request);
  std::shared_ptr<Crawl> crawl = beginCrawl(std::move(request));
  try {
    std::thread(runQueryThread, crawl).detach();
  } catch (const std::system_error&) {
    showIdleControls();
    crawl->finish(QueryEnd::kBusy);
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

void endQuery(Crawl& crawl, QueryEnd end, const std::string& gbkMessage, const std::string& gbkCaption) {
  showIdleControls();
  runtime::postMessage(gbkMessage, gbkCaption);
  crawl.finish(end);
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
