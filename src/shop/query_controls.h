#pragma once
// The query controls: 按钮不分类查 starts and stops the item-only query (every item of the shop),
// 按钮分类查 the category-based query (the shop's category tree, then its items). A button reads
// "暂停" while its query runs and stops it when clicked; the other button, and 按钮下载, are
// disabled until the query's end, so no export moves rows under a query and no query under an
// export. A start is refused while work of an earlier query is still running ("请等待所有线程结
// 束。"); otherwise everything the query does before its crawl (the cookie purge, the shop search,
// the home page or the all-items plan) runs on a query thread of its own, so the UI thread never
// waits for the marketplace. A query that ends before its crawl tells why: no shop found
// ("没有找到您要查询的店铺。"), the marketplace not reached or not answering, its home page not
// read, the block page.
//
// Headless use (the command line, benchmarks, tests), with or without a QCoreApplication:
//
//   shop::registerQueryCommands();            // once: binds the buttons and the tree events
//   const auto outcome = shop::runQuery(text::gbk("鹭溪百货"), /*byCategory=*/false);
//   // outcome.end: how the query ended (shop/crawl.h); outcome.counts: pages read, given up...
//   // the item list now shows every item once (the category filter's top node), six columns;
//   // sharedState().itemStore holds every record found, windowState().categoryTree() the tree.
//
// runQuery runs on the thread that owns the window state's events (the UI thread when a window
// exists) and returns after the query's end. Messages go through shell::showMessage as in the
// window.

#include <string>

#include "shop/crawl.h"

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

// A query that has not come to its end (its crawl's workers included), or export workers still
// finishing after a stop.
bool runningWork();

// Both buttons, the query label, its timer and 按钮下载 back to their idle state. Any thread.
void showIdleControls();
// Ends a query before its crawl: the controls back to idle, the message, then the end.
void endQuery(Crawl& crawl, QueryEnd end, const std::string& gbkMessage, const std::string& gbkCaption = {});

struct QueryOutcome {
  QueryEnd end = QueryEnd::kBusy;
  Crawl::Counts counts;  // the crawl's pages: planned, read, given up, page counts unknown
};

// Types the name into 编辑框店铺名, clicks the query button and waits for the end of the query.
QueryOutcome runQuery(const std::string& gbkShopName, bool byCategory);

}  // namespace luxi::shop
