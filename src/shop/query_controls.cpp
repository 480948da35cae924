#include "shop/query_controls.h"

#include <atomic>
#include <mutex>

#include "shell/dialogs.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "shop/category_filter.h"
#include "shop/category_query.h"
#include "shop/listing_crawl.h"
#include "shop/shop_search.h"
#include "text/gbk.h"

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

std::atomic<QueryEnd> lastStart{QueryEnd::kFinished};

// The shop search, then the two refusals. True when the query may start.
bool admitStart() {
  shopSearch();
  if (sharedState().shopAddress.empty()) {
    lastStart = QueryEnd::kNoShop;
    shell::showMessage(gbk("没有找到您要查询的店铺。"));
    return false;
  }
  if (runningWork()) {
    lastStart = QueryEnd::kBusy;
    shell::showMessage(gbk("请等待所有线程结束。"));
    return false;
  }
  lastStart = QueryEnd::kFinished;
  return true;
}

// Empties the item store and the page list, removes the tree's selection (which empties the item
// list through the filter) and clears the tree.
void clearEarlierQuery() {
  auto& s = sharedState();
  resetCrawlReport();
  {
    std::lock_guard lock(s.listLock);
    s.itemStore.clear();
  }
  {
    std::lock_guard lock(s.pageLock);
    s.pageList.clear();
  }
  shell::CategoryTree& tree = windowState().categoryTree();
  tree.select(-1);
  tree.clear();
}

// The stop of each button: controls back to idle at once; the dispatcher ends the crawl.
void stopItemOnlyQuery() {
  shell::WindowState& window = windowState();
  window.setCaption(control::kItemOnlyQuery, itemOnlyIdleCaption());
  sharedState().crawlRunning = 0;
  window.setEnabled(control::kCategoryQuery, true);
  wakeDispatcher();
}

void stopCategoryQuery() {
  shell::WindowState& window = windowState();
  window.setCaption(control::kCategoryQuery, categoryIdleCaption());
  window.setVisible(control::kQueryLabel, false);
  sharedState().crawlRunning = 0;
  window.setEnabled(control::kItemOnlyQuery, true);
  wakeDispatcher();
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
  const auto& s = sharedState();
  return s.workerCount > 0 || categoryQueryRunning() || crawlReport().dispatching ||
         s.exportWorkerCount > 0;
}

void onItemOnlyQueryClicked() {
  shell::WindowState& window = windowState();
  if (window.categoryWindowVisible()) window.hideCategoryWindow();
  if (window.caption(control::kItemOnlyQuery) == itemOnlyIdleCaption()) {
    if (!admitStart()) return;
    clearEarlierQuery();
    sharedState().crawlRunning = 1;
    window.setCaption(control::kItemOnlyQuery, stopCaption());
    window.setEnabled(control::kCategoryQuery, false);
    window.setEnabled(control::kDownload, false);
    allItemsPlan(sharedState().shopAddress);
    return;
  }
  stopItemOnlyQuery();
}

void onCategoryQueryClicked() {
  shell::WindowState& window = windowState();
  if (window.caption(control::kCategoryQuery) == categoryIdleCaption()) {
    if (!admitStart()) return;
    clearEarlierQuery();
    window.setCaption(control::kCategoryQuery, stopCaption());
    window.setVisible(control::kQueryLabel, true);
    window.setTimerPeriod(500);
    window.setEnabled(control::kItemOnlyQuery, false);
    window.setEnabled(control::kDownload, false);
    sharedState().crawlRunning = 1;
    startCategoryQuery(sharedState().shopAddress);
    return;
  }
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
  lastStart = QueryEnd::kBusy;
  if (!window.click(button)) return outcome;  // disabled: an export or the other query runs
  outcome.end = lastStart;
  if (outcome.end != QueryEnd::kFinished) return outcome;
  web::WakeSignal& ended = queryEnded();
  for (;;) {
    ended.clear();
    if (!categoryQueryRunning() && !crawlReport().dispatching) break;
    ended.wait(100);
  }
  const CrawlReport report = crawlReport();
  if (categoryQueryBlocked()) outcome.end = QueryEnd::kBlocked;
  outcome.pagesGivenUp = report.pagesGivenUp;
  outcome.capped = report.capped;
  return outcome;
}

}  // namespace luxi::shop
