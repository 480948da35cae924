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

// A query of `request` has started.
void showQueryRunning(const QueryRequest& request);
// The user stopped the query of `request`; its crawl is still ending.
void showQueryStopping(const QueryRequest& request);
// No query runs: both buttons, the query label, its timer and 按钮下载 back to their idle state. Any
// thread.
void showIdleControls();

}  // namespace luxi::shop
