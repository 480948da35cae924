#pragma once
// What a query found, for the shop history: the items of the item store, remembered as listed in
// the shop whose name is in 编辑框店铺名 and whose address the shop search gave.

namespace luxi::shop {

// Hands the item store's items to the history's writer and returns at once; nothing when the
// program keeps no history. Any thread; takes the list lock for the copy.
void recordListedItems();

}  // namespace luxi::shop
