#pragma once
// What the user sees of a query, in one place: the query controls as a projection of the query's
// state (the captions of 按钮不分类查 and 按钮分类查, which of them and 按钮下载 can be clicked, the
// query label and its timer), the status line, the run log's lines and the messages that end a
// query. Nothing here is read back: whether a click starts or stops a query is decided by the
// query's own state. The query's thread, the crawl and the click handlers call here; none of them
// words a message of its own.
//
// While a query runs its button reads "暂停" and the other button and 按钮下载 are disabled, so no
// export moves rows under a query and no query under an export; once the user stops it, its button
// reads its idle caption again and the other button is enabled, while 按钮下载 waits for the end.

#include <string>

#include "shop/category_filter.h"
#include "shop/crawl.h"
#include "shop/shop_search.h"

namespace luxi::shop {

// The buttons' idle captions (GBK).
const std::string& itemOnlyIdleCaption();
const std::string& categoryIdleCaption();

// A query of `request` has started; the status line loses the text of earlier work.
void showQueryRunning(const QueryRequest& request);
// The status line while the crawl runs: "正在读取：第4/24页，已找到80个宝贝", pages read of those
// planned so far and the items found. Any thread.
void showQueryProgress(const Crawl::Counts& counts, int itemsFound);
// The status line once the crawl has ended: "已读取24/24页，共480个宝贝", the pages read of those
// planned and the items listed.
void showQueryRead(const Crawl::Counts& counts, int itemsListed);
// What 只看新宝贝 did, for the status line (GBK): "共50个宝贝，其中5个是新宝贝", or "没有新宝贝（共50个
// 宝贝都已导出过）" when none of `total` items is new; empty when the listing found no item.
std::string newItemsText(int total, int fresh);
// The status line at a query's end with 只看新宝贝: newItemsText, when it says anything.
void showNewItems(int total, int fresh);
// The user stopped the query of `request`; its crawl is still ending.
void showQueryStopping(const QueryRequest& request);
// No query runs: both buttons, the query label, its timer and 按钮下载 back to their idle state. Any
// thread.
void showIdleControls();

// A start refused: work of an earlier query, or an export, still runs ("请等待所有线程结束。").
void tellWorkStillRunning();

// Ends a query: the controls back to idle, the message (none when empty: an end with nothing to
// tell), then the end. The message is posted, so the caller never waits for the user.
void endQuery(Crawl& crawl, QueryEnd end, const std::string& gbkMessage = {}, const std::string& gbkCaption = {});
// Where the search left the query: true when it ended the query (no shop, the marketplace not
// reached or not answering, the block page, a stop), told in the run log and the message; false
// when the shop was found and the query goes on.
bool searchEndsQuery(Crawl& crawl, const SearchResult& found);
// The shop's home page could not be read (分类查): the run log names it and why, and the query ends.
void endQueryHomeNotRead(Crawl& crawl, const std::string& shopAddress, const std::string& gbkWhy);

// A listing page given up after its last try: a run log line naming its address (and why, when known).
void logPageGivenUp(const std::string& address, const std::string& gbkWhy = {});
// The planned pages reached kMaxPlannedPages and more were left out: told once per crawl in the
// run log (and by the closing message).
void tellCapOnce(Crawl& crawl);
// The run log's line for a query stopped by the block page or the verification page.
void logRefusal(bool verification);

// The end of a crawl once its last worker has ended and the item list was refilled (`listed`, its
// rows now `rowsListed`): the status line, the closing message by how the crawl went (the block
// page's, a stop's or crawlEndMessage), then the crawl's end. Query thread; never waits for the user.
void endCrawl(Crawl& crawl, const FilterCounts& listed, int rowsListed);
// The closing message of a crawl that ran to its end (GBK), `items` being those listed: "查询完毕。"
// when every page was read, with the pages left out past kMaxPlannedPages; with pages given up
// or listings whose page count is unknown it is "查询结束，", the pages and about how many items
// they held, and the advice to ask again later.
std::string crawlEndMessage(const Crawl::Counts& counts, int items);
// The closing message of a stopped crawl (GBK): how many of the planned pages were read and how
// many items are listed, or that none was read yet.
std::string crawlStopMessage(const Crawl::Counts& counts, int items);

}  // namespace luxi::shop
