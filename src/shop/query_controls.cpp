#include "shop/query_controls.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "shell/dialogs.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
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

namespace control = shell::control;
using shell::sharedState;
using shell::windowState;
using text::gbk;

const std::string& stopCaption() {
  static const std::string s = gbk("暂停");
  return s;
}

// Empties the item store, removes the tree's selection (which empties the item list through the
// filter) and clears the tree. Only once a shop was found: a failed search changes nothing.
void clearEarlierQuery() {
  auto& s = sharedState();
  {
    std::lock_guard lock(s.listLock);
    s.itemStore.clear();
  }
  shell::CategoryTree& tree = windowState().categoryTree();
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
    windowState().runLog().addLine(shell::LogIcon::Error, gbk(what) + found.why);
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
      endQuery(crawl, QueryEnd::kBlocked, web::marketplace::blockMessage(), gbk("提示"));
      return true;
    case SearchEnd::kStopped:
      endQuery(crawl, QueryEnd::kStopped, crawlStopMessage(crawl.counts(), 0));
      return true;
  }
  return true;
}

// The query's thread: the search, then the category query or the all-items plan, which hand off to
// the dispatcher and return when the crawl has ended.
void runQueryThread(const std::shared_ptr<Crawl>& crawl, const std::string& gbkName, bool byCategory) {
  try {
    const SearchResult found = shopSearch(*crawl, gbkName);
    if (!searchEndsQuery(*crawl, found)) {
      sharedState().shopAddress = found.address;
      clearEarlierQuery();
      if (byCategory)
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

// The start of either button, after the refusal: the running state of the controls, a new crawl
// and its query thread.
void startQuery(bool byCategory) {
  shell::WindowState& window = windowState();
  if (runningWork()) {
    shell::showMessage(gbk("请等待所有线程结束。"));
    return;
  }
  const std::string name = window.caption(control::kShopNameBox);
  if (byCategory) {
    window.setCaption(control::kCategoryQuery, stopCaption());
    window.setVisible(control::kQueryLabel, true);
    window.setTimerPeriod(500);
    window.setEnabled(control::kItemOnlyQuery, false);
  } else {
    window.setCaption(control::kItemOnlyQuery, stopCaption());
    window.setEnabled(control::kCategoryQuery, false);
  }
  window.setEnabled(control::kDownload, false);
  const std::shared_ptr<Crawl> crawl = beginCrawl();
  try {
    std::thread(runQueryThread, crawl, name, byCategory).detach();
  } catch (const std::system_error&) {
    showIdleControls();
    crawl->finish(QueryEnd::kBusy);
  }
}

// The stop of each button: controls back to idle at once; the crawl ends by itself.
void stopItemOnlyQuery() {
  shell::WindowState& window = windowState();
  window.setCaption(control::kItemOnlyQuery, itemOnlyIdleCaption());
  window.setEnabled(control::kCategoryQuery, true);
  if (const auto crawl = currentCrawl()) crawl->stop();
}

void stopCategoryQuery() {
  shell::WindowState& window = windowState();
  window.setCaption(control::kCategoryQuery, categoryIdleCaption());
  window.setVisible(control::kQueryLabel, false);
  window.setEnabled(control::kItemOnlyQuery, true);
  if (const auto crawl = currentCrawl()) crawl->stop();
}

}  // namespace

const std::string& itemOnlyIdleCaption() {
  static const std::string s = gbk("不分类查");
  return s;
}
const std::string& categoryIdleCaption() {
  static const std::string s = gbk("分类查");
  return s;
}

bool runningWork() {
  // Export workers still finishing after a stop address rows by position; a crawl would empty the
  // list under them.
  const auto crawl = currentCrawl();
  return (crawl && !crawl->ended()) || sharedState().exportWorkerCount > 0;
}

void showIdleControls() {
  shell::WindowState& window = windowState();
  window.setEnabled(control::kCategoryQuery, true);
  window.setEnabled(control::kItemOnlyQuery, true);
  window.setEnabled(control::kDownload, true);
  window.setVisible(control::kQueryLabel, false);
  window.setTimerPeriod(0);
  window.setCaption(control::kCategoryQuery, categoryIdleCaption());
  window.setCaption(control::kItemOnlyQuery, itemOnlyIdleCaption());
}

void endQuery(Crawl& crawl, QueryEnd end, const std::string& gbkMessage, const std::string& gbkCaption) {
  showIdleControls();
  shell::showMessage(gbkMessage, gbkCaption);
  crawl.finish(end);
}

void onItemOnlyQueryClicked() {
  shell::WindowState& window = windowState();
  if (window.categoryWindowVisible()) window.hideCategoryWindow();
  if (window.caption(control::kItemOnlyQuery) == itemOnlyIdleCaption())
    startQuery(false);
  else
    stopItemOnlyQuery();
}

void onCategoryQueryClicked() {
  if (windowState().caption(control::kCategoryQuery) == categoryIdleCaption())
    startQuery(true);
  else
    stopCategoryQuery();
}

bool stopQuery() {
  shell::WindowState& window = windowState();
  if (window.caption(control::kItemOnlyQuery) == stopCaption()) {
    stopItemOnlyQuery();
    return true;
  }
  if (window.caption(control::kCategoryQuery) == stopCaption()) {
    stopCategoryQuery();
    return true;
  }
  return false;
}

void registerQueryCommands() {
  windowState().setCommand(control::kItemOnlyQuery, onItemOnlyQueryClicked);
  windowState().setCommand(control::kCategoryQuery, onCategoryQueryClicked);
  bindTreeEvents();
}

QueryOutcome runQuery(const std::string& gbkShopName, bool byCategory) {
  shell::WindowState& window = windowState();
  const std::string_view button = byCategory ? control::kCategoryQuery : control::kItemOnlyQuery;
  const std::string& idle = byCategory ? categoryIdleCaption() : itemOnlyIdleCaption();
  QueryOutcome outcome;
  // A button that does not read its idle caption would stop a query instead of starting one.
  if (window.caption(button) != idle) return outcome;
  window.setCaption(control::kShopNameBox, gbkShopName);
  const std::shared_ptr<Crawl> before = currentCrawl();
  if (!window.click(button)) return outcome;  // disabled: an export or the other query runs
  const std::shared_ptr<Crawl> crawl = currentCrawl();
  if (!crawl || crawl == before) return outcome;  // refused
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
