#pragma once
// What a query found, for the shop history: the items of the item store, remembered as listed in
// the shop the crawl's request named and whose address its search gave. Both come from the crawl
// itself: a name typed into the window while the crawl ran is another query's, not this one's.

#include "shop/crawl.h"

namespace luxi::shop {

// Hands the item store's items to the history's writer and returns at once; nothing when the
// program keeps no history. Any thread; takes the list lock for the copy.
void recordListedItems(const Crawl& crawl);

}  // namespace luxi::shop
