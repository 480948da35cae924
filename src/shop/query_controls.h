#pragma once
// The query controls: 按钮不分类查 starts and stops the item-only query (every item of the shop),
// 按钮分类查 the category-based query (the shop's category tree, then its items). A button reads
// "暂停" while its query runs and stops it when clicked; the other button, and 按钮下载, are
// disabled until the crawl's end steps, so no export moves rows under a query and no query under an
// export. Both starts run the shop search first and refuse to start when no shop is found
// ("没有找到您要查询的店铺。") or when work of an earlier query is still running
// ("请等待所有线程结束。").
//
// Headless use (the command line, benchmarks, tests), with or without a QCoreApplication:
//
//   shop::registerQueryCommands();            // once: binds the buttons and the tree events
//   const auto outcome = shop::runQuery(text::gbk("鹭溪百货"), /*byCategory=*/false);
//   // outcome.end: kFinished, kNoShop, kBusy or kBlocked; outcome.pagesGivenUp
//   // the item list now shows every item once (the category filter's top node), six columns;
//   // sharedState().itemStore holds every record found, windowState().categoryTree() the tree.
//
// runQuery runs on the thread that owns the window state's events (the UI thread when a window
// exists) and returns after the end steps. Messages go through shell::showMessage as in the window.

#include <string>

namespace luxi::shop {

// The buttons' idle captions (GBK): a button decides between start and stop by its caption.
const std::string& itemOnlyIdleCaption();
const std::string& categoryIdleCaption();

// The two click handlers (UI thread).
void onItemOnlyQueryClicked();
void onCategoryQueryClicked();

// Stops the running query as a click on its "暂停" button does; false, doing nothing, when neither
// button reads "暂停". Unlike a click it never starts a query, so another thread (the command
// line's Ctrl-C) may call it while the query's own end steps run.
bool stopQuery();

// Binds both query buttons and the two tree events.
void registerQueryCommands();

// Listing workers still counted, a category query that has not come to its end, a dispatcher that
// has not returned, or export workers still finishing after a stop.
bool runningWork();

enum class QueryEnd {
  kFinished,  // the crawl ran to its end steps ("查询完毕。")
  kNoShop,    // the shop search found no shop
  kBusy,      // refused: work of an earlier query, or an export, is still running
  kBlocked,   // the home page was the block page
};
struct QueryOutcome {
  QueryEnd end = QueryEnd::kBusy;
  int pagesGivenUp = 0;  // listing pages given up after their last try
  bool capped = false;   // the shop claimed more pages than one crawl plans
};

// Types the name into 编辑框店铺名, clicks the query button and waits for the end of the query.
QueryOutcome runQuery(const std::string& gbkShopName, bool byCategory);

}  // namespace luxi::shop
