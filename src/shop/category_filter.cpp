#include "shop/category_filter.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "history/recorder.h"
#include "model/window_state.h"
#include "text/gbk.h"

namespace luxi::shop {

std::vector<model::ItemRow> filteredRows(const std::vector<model::ItemRecord>& store,
                                         const model::CategoryTree::Selection& selected,
                                         const std::unordered_set<std::string>* exportedIds,
                                         const std::unordered_set<std::string>& keptAsNew) {
  std::vector<model::ItemRow> rows;
  if (selected.position < 0) return rows;
  const std::unordered_set<int> nodes(selected.nodeIds.begin(), selected.nodeIds.end());
  std::unordered_set<std::string_view> seen;
  for (const model::ItemRecord& r : store) {
    const bool inNode = selected.position == 0 || nodes.count(r.node) > 0;
    if (inNode && exportedIds) {
      const std::string id = history::itemIdOf(r.link);
      if (exportedIds->count(id) && !keptAsNew.count(r.link) && !keptAsNew.count(id)) continue;
    }
    if (inNode && seen.insert(r.link).second)
      rows.push_back({r.title, r.price, r.link, r.category, r.subcategory});
  }
  return rows;
}

namespace {
std::mutex keptMutex;
std::unordered_set<std::string> kept;  // guarded by keptMutex
}  // namespace

void keepAsNew(const std::vector<std::string>& links) {
  std::lock_guard lock(keptMutex);
  kept = {links.begin(), links.end()};
}

FilterCounts runCategoryFilter(FilterForm form) {
  auto& s = model::itemStore();
  FilterCounts counts;
  model::WindowState& window = model::windowState();
  if (window.itemList().heldByExport()) return counts;
  const auto selected = window.categoryTree().selection();
  history::Recorder* newOnly =
      window.isChecked(model::control::kNewOnly) ? history::recorder() : nullptr;
  // Before the list lock: the history may still be opening, and no worker waits for that.
  if (newOnly && !newOnly->available()) newOnly = nullptr;
  {
    // Held from reading the store to replacing the rows, so no worker's row falls in between.
    std::lock_guard lock(s.lock);
    std::vector<model::ItemRow> rows;
    if (newOnly) {
      newOnly->withExported([&](const std::unordered_set<std::string>& exported) {
        std::lock_guard keptLock(keptMutex);
        rows = filteredRows(s.records, selected, &exported, kept);
      });
      counts.newOnly = true;
      counts.total = static_cast<int>(filteredRows(s.records, selected).size());
    } else {
      rows = filteredRows(s.records, selected);
    }
    counts.listed = static_cast<int>(rows.size());
    window.itemList().replaceAll(rows);
  }
  if (form == FilterForm::kHideLabel) window.setVisible(model::control::kQueryLabel, false);
  return counts;
}

void removeItems(bool all) {
  auto& s = model::itemStore();
  model::ItemList& list = model::windowState().itemList();
  // Held from the rows to the records, as a crawl's worker and the refill hold it: neither sees
  // rows gone whose records stay.
  std::lock_guard lock(s.lock);
  const std::vector<std::string> links = all ? list.removeAll() : list.removeSelected();
  const std::unordered_set<std::string_view> gone(links.begin(), links.end());
  s.records.erase(std::remove_if(s.records.begin(), s.records.end(),
                                   [&](const model::ItemRecord& r) { return gone.count(r.link) > 0; }),
                    s.records.end());
}

void bindTreeEvents() {
  model::WindowState& window = model::windowState();
  model::CategoryTree& tree = window.categoryTree();
  tree.setSelectionChangedHandler([] { runCategoryFilter(FilterForm::kCountLabel); });
  tree.setMouseReleasedHandler([] { runCategoryFilter(FilterForm::kHideLabel); });
  window.setCommand(model::control::kRemoveSelected, [] { removeItems(false); });
  window.setCommand(model::control::kRemoveAll, [] { removeItems(true); });
  window.setCommand(model::control::kNewOnly, [] { runCategoryFilter(FilterForm::kCountLabel); });
}

}  // namespace luxi::shop
