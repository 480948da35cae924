#include "shop/category_filter.h"

#include <mutex>
#include <string_view>
#include <unordered_set>

#include "shell/window_state.h"
#include "text/gbk.h"

namespace luxi::shop {

std::vector<shell::ItemRow> filteredRows(const std::vector<shell::ItemRecord>& store,
                                         const shell::CategoryTree::Selection& selected) {
  std::vector<shell::ItemRow> rows;
  if (selected.position < 0) return rows;
  std::unordered_set<std::string_view> seen;
  for (const shell::ItemRecord& r : store) {
    const bool inNode = selected.position == 0 ||
                        (selected.level == 1 && r.category == selected.text) ||
                        (selected.level == 2 && r.subcategory == selected.text);
    if (inNode && seen.insert(r.link).second)
      rows.push_back({r.title, r.price, r.link, r.category, r.subcategory});
  }
  return rows;
}

void runCategoryFilter(FilterForm form) {
  auto& s = shell::sharedState();
  if (s.exportRunning == 1 || s.exportWorkerCount > 0) return;
  shell::WindowState& window = shell::windowState();
  const auto selected = window.categoryTree().selection();
  {
    // Held from reading the store to replacing the rows, so no worker's row falls in between.
    std::lock_guard lock(s.listLock);
    window.itemList().replaceAll(filteredRows(s.itemStore, selected));
  }
  if (form == FilterForm::kCountLabel)
    window.setCaption(shell::control::kCountLabel, text::gbk("共:") +
                                                       std::to_string(window.itemList().rowCount()) +
                                                       text::gbk("条"));
  else
    window.setVisible(shell::control::kQueryLabel, false);
}

void bindTreeEvents() {
  shell::CategoryTree& tree = shell::windowState().categoryTree();
  tree.setSelectionChangedHandler([] { runCategoryFilter(FilterForm::kCountLabel); });
  tree.setMouseReleasedHandler([] { runCategoryFilter(FilterForm::kHideLabel); });
}

}  // namespace luxi::shop
