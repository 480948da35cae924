#include "shop/category_filter.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "history/recorder.h"
#include "model/window_state.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::shop {

FilteredRecords filteredRecords(const std::vector<model::ItemRecord>& store,
                                const model::CategoryTree::Selection& selected,
                                const std::unordered_set<std::string>* exportedIds,
                                const std::unordered_set<std::string>& keptAsNew) {
  FilteredRecords out;
  if (selected.position < 0) return out;
  const std::unordered_set<int> nodes(selected.nodeIds.begin(), selected.nodeIds.end());
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < store.size(); ++i) {
    const model::ItemRecord& r = store[i];
    if (selected.position != 0 && nodes.count(r.node) == 0) continue;
    if (!seen.insert(r.link).second) continue;
    ++out.total;
    // Every record of a link has its id and its keep, so judging the first one judges them all.
    if (exportedIds) {
      const std::string id = text::itemIdOf(r.link);
      if (exportedIds->count(id) && !keptAsNew.count(r.link) && !keptAsNew.count(id)) continue;
    }
    out.records.push_back(i);
  }
  return out;
}

namespace {
std::mutex keptMutex;
std::unordered_set<std::string> kept;  // guarded by keptMutex
std::mutex lastMutex;
std::optional<FilterCounts> last;  // guarded by lastMutex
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
    FilteredRecords chosen;
    if (newOnly) {
      newOnly->withExported([&](const std::unordered_set<std::string>& exported) {
        std::lock_guard keptLock(keptMutex);
        chosen = filteredRecords(s.records, selected, &exported, kept);
      });
      counts.newOnly = true;
      counts.total = chosen.total;
    } else {
      chosen = filteredRecords(s.records, selected);
    }
    counts.listed = static_cast<int>(chosen.records.size());
    {
      std::lock_guard lastLock(lastMutex);
      last = counts;
    }
    window.itemList().replaceAll(chosen.records.size(), [&](std::size_t i) {
      const model::ItemRecord& r = s.records[chosen.records[i]];
      return model::ItemRow{r.title, r.price, r.link, r.category, r.subcategory};
    });
  }
  if (form == FilterForm::kHideLabel) window.setVisible(model::control::kQueryLabel, false);
  return counts;
}

std::optional<FilterCounts> takeFilterCounts() {
  std::lock_guard lock(lastMutex);
  return std::exchange(last, std::nullopt);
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
