#pragma once
// The category filter: rebuilds the item list from the item store for the node selected in the
// category tree, each link once, with all six columns. The end of a crawl runs it, and so do the
// tree's two events. UI thread.
//
// While an export runs (or its workers are still finishing) the filter changes nothing: export
// workers address rows by position, and a refill would move them under the workers.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/category_tree.h"
#include "model/item_list.h"
#include "model/item_store.h"

namespace luxi::shop {

// What a selection lists from the item store: the positions of its records in store order, and how
// many links the node holds whatever the new-only filter says.
struct FilteredRecords {
  std::vector<std::size_t> records;
  int total = 0;  // the rows the node would list without `exportedIds`
};
// The top node (position 0) takes every record; any other node the records planned for it or for a
// node under it (a group takes its sub-categories'), whatever other nodes are named; nothing
// selected none. A link is taken only the first time. With `exportedIds`, only items whose id is not
// among them (选择框只看新宝贝: never exported before), and the items of `keptAsNew` (links or item
// ids) whatever their id. One walk of the store, no row built: the refill copies each record once,
// straight into the item list.
FilteredRecords filteredRecords(const std::vector<model::ItemRecord>& store,
                                const model::CategoryTree::Selection& selected,
                                const std::unordered_set<std::string>* exportedIds = nullptr,
                                const std::unordered_set<std::string>& keptAsNew = {});

// Items (links or item ids) the new-only filter lists although they were exported: the items of
// the export going on, or being replaced, which stay part of its list. Replaces the earlier ones.
void keepAsNew(const std::vector<std::string>& links);

enum class FilterForm {
  kCountLabel,  // the refill alone (the count label follows every change of the item list)
  kHideLabel,   // afterwards 标签正在查询 is hidden
};
// What a refill listed: its rows and, when it listed only new items (选择框只看新宝贝 with the
// history at hand), how many the node holds new or not.
struct FilterCounts {
  bool newOnly = false;
  int listed = 0;
  int total = 0;  // with newOnly: the rows the node would list without it
};
FilterCounts runCategoryFilter(FilterForm form);
// What the latest refill listed (whoever ran it: a crawl's end, a node's selection), once: nothing
// when no refill ran since the last take.
std::optional<FilterCounts> takeFilterCounts();

// Binds the tree's selection-changed event (count-label form) and its left-button release
// (hide-label form) to the filter, and so the check box 选择框只看新宝贝 (count-label form);
// 移除选中 and 移除所有 to removeItems.
void bindTreeEvents();

// 移除选中 (or 移除所有 with `all`): the rows leave the item list and every record of their links
// leaves the item store, so that no refill brings them back.
void removeItems(bool all);

}  // namespace luxi::shop
