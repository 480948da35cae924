#pragma once
// The query controls: 按钮不分类查 starts and stops the item-only query (every item of the shop),
// 按钮分类查 the category-based query (the shop's category tree, then its items). A click stops the
// running query of its own kind and otherwise starts one; the captions only show which it will do
// (shop/query_presenter.h). A start is refused while work of an earlier query, or an export, is
// still running ("请等待所有线程结束。"); otherwise the query runs on a query thread of its own:
// the cookie purge, the shop search, the home page or the all-items plan, then the crawl's
// dispatcher, so the UI thread never waits for the marketplace nor runs the crawl. A query that ends
// before its crawl tells why: no shop found ("没有找到您要查询的店铺。"), the marketplace not
// reached or not answering, its home page not read, the block page.
//
// The window's click handlers and the command line start a query the same way:
//
//   shop::registerQueryCommands();            // once: binds the buttons and the tree events
//   const auto crawl = shop::startQuery({text::gbk("鹭溪百货"), /*byCategory=*/false});
//   // null when refused; else crawl->ended() turns true at the query's end, crawl->end() says how
//   // (shop/crawl.h) and crawl->counts() how many pages were read, given up...
//   // the item list then shows every item once (the category filter's top node), six columns;
//   // model::itemStore().records holds every record found, windowState().categoryTree() the tree.
//
// runQuery does the same and waits for the end. Messages go through runtime::showMessage, and those
// of the query's thread through runtime::postMessage, which never waits for the box to be dismissed.

#include <memory>
#include <string>

#include "shop/crawl.h"
#include "shop/query_presenter.h"

namespace luxi::shop {

// Starts a query of `request` (its name is trimmed here, once) and returns its crawl; null, after
// telling the user, when earlier work still runs or no thread could be started. Any thread.
std::shared_ptr<Crawl> startQuery(QueryRequest request);

// The two click handlers (UI thread): the name comes from 编辑框店铺名 at the click.
void onItemOnlyQueryClicked();
void onCategoryQueryClicked();

// Stops the running query as a click on its "暂停" button does; false, doing nothing, when no query
// runs or it was already stopped. Unlike a click it never starts a query, so another thread (the
// command line's Ctrl-C) may call it while the query's own end steps run.
bool stopQuery();

// Binds both query buttons and the two tree events.
void registerQueryCommands();

// A query that has not come to its end (its crawl's workers included), or export workers still
// finishing after a stop.
bool runningWork();

struct QueryOutcome {
  QueryEnd end = QueryEnd::kBusy;
  Crawl::Counts counts;  // the crawl's pages: planned, read, given up, page counts unknown
};

// Starts a query and waits for its end; kBusy when it was refused. Never on the thread of a window
// (its tree events are carried out there while the query runs).
QueryOutcome runQuery(const std::string& gbkShopName, bool byCategory);

}  // namespace luxi::shop
