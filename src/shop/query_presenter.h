#pragma once
// The query controls as a projection of the query's state: the captions of 按钮不分类查 and
// 按钮分类查, which of them and 按钮下载 can be clicked, the query label and its timer. Nothing here
// is read back: whether a click starts or stops a query is decided by the query's own state.
//
// While a query runs its button reads "暂停" and the other button and 按钮下载 are disabled, so no
// export moves rows under a query and no query under an export; once the user stops it, its button
// reads its idle caption again and the other button is enabled, while 按钮下载 waits for the end.

#include "shop/crawl.h"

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

}  // namespace luxi::shop
