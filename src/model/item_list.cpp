/*
 * Keeps the rows in a vector behind one mutex, and each change also raises counters in a
 * ListVersion under that same lock. The change callback runs only after the lock is released, so
 * it may call back into the list without deadlocking. A view reads version() and compares the
 * counters: appends raise only rowCount, removals and replacements raise layout, and text edits
 * raise data. setSelectedRows checks the layout counter and refuses a selection made against rows
 * that have since shifted.
 */
#include "model/item_list.h"

#include <algorithm>
#include <utility>

namespace luxi::model {

ItemList::ItemList(ChangeCallback changed) : changed_(std::move(changed)) {}

// changed_ is empty for a list built without a callback.
void ItemList::changed() const {
  if (changed_) changed_();
}

ItemList::Row ItemList::makeRow(ItemRow item, std::size_t index) {
  Row row;
  // 序号 is the position plus 1 as text: index 4 gives "5".
  row.cells = {std::to_string(index + 1),  std::move(item.title),        std::move(item.price),
               std::move(item.link),       std::move(item.shopCategory), std::move(item.subCategory)};
  return row;
}

int ItemList::rowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

int ItemList::appendItem(const ItemRow& row) {
  int index;
  {
    std::lock_guard lock(mutex_);
    index = static_cast<int>(rows_.size());
    rows_.push_back(makeRow(row, rows_.size()));
    // Only rowCount grows: earlier positions stay where they were, so layout is left alone.
    version_.rowCount = static_cast<int>(rows_.size());
  }
  changed();
  return index;
}

std::vector<int> ItemList::appendItems(std::vector<ItemRow> rows) {
  std::vector<int> indexes;
  indexes.reserve(rows.size());
  // Nothing to add, so there is no notification.
  if (rows.empty()) return indexes;
  {
    std::lock_guard lock(mutex_);
    rows_.reserve(rows_.size() + rows.size());
    for (ItemRow& row : rows) {
      // With 3 rows, two appended rows get indexes 3 and 4 and 序号 "4" and "5".
      indexes.push_back(static_cast<int>(rows_.size()));
      rows_.push_back(makeRow(std::move(row), rows_.size()));
    }
    version_.rowCount = static_cast<int>(rows_.size());
  }
  changed();
  return indexes;
}

std::string ItemList::text(int row, int column) const {
  std::lock_guard lock(mutex_);
  // An out-of-range cell reads as an empty text, the same as an empty cell.
  if (!valid(row) || column < 0 || column >= kColumnCount) return {};
  return rows_[row].cells[column];
}

void ItemList::setText(int row, int column, std::string value) {
  {
    std::lock_guard lock(mutex_);
    if (!valid(row) || column < 0 || column >= kColumnCount) return;
    rows_[row].cells[column] = std::move(value);
    // Raises data, not layout, because the row keeps its position.
    ++version_.data;
  }
  changed();
}

// Row values are not shown, so changing them needs no repaint and sends no notification.

int ItemList::rowValue(int row) const {
  std::lock_guard lock(mutex_);
  return valid(row) ? rows_[row].value : -1;
}

void ItemList::setRowValue(int row, int value) {
  std::lock_guard lock(mutex_);
  if (!valid(row)) return;
  rows_[row].value = value;
}

void ItemList::setAllRowValues(int value) {
  std::lock_guard lock(mutex_);
  for (Row& row : rows_) row.value = value;
}

int ItemList::countWithValue(int value) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.value == value; }));
}

void ItemList::scrollTo(int row) {
  {
    std::lock_guard lock(mutex_);
    if (!valid(row)) return;
    version_.scrollRow = row;
    // The counter rises on each request, so asking twice for the same row still scrolls.
    ++version_.scroll;
  }
  changed();
}

bool ItemList::isSelected(int row) const {
  std::lock_guard lock(mutex_);
  return valid(row) && rows_[row].selected;
}

void ItemList::setSelected(int row, bool selected) {
  {
    std::lock_guard lock(mutex_);
    // An unchanged flag raises nothing and notifies no one.
    if (!valid(row) || rows_[row].selected == selected) return;
    rows_[row].selected = selected;
    ++version_.selection;
  }
  changed();
}

std::vector<int> ItemList::selectedRows() const {
  std::lock_guard lock(mutex_);
  std::vector<int> rows;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].selected) rows.push_back(static_cast<int>(i));
  return rows;
}

void ItemList::selectAll() {
  {
    std::lock_guard lock(mutex_);
    if (rows_.empty()) return;
    for (Row& row : rows_) row.selected = true;
    ++version_.selection;
  }
  changed();
}

void ItemList::invertSelection() {
  {
    std::lock_guard lock(mutex_);
    if (rows_.empty()) return;
    for (Row& row : rows_) row.selected = !row.selected;
    ++version_.selection;
  }
  changed();
}

std::vector<std::string> ItemList::removeSelected() {
  std::vector<std::string> links;
  {
    std::lock_guard lock(mutex_);
    // Unselected rows move to the front in their order, and kept points at the first selected row.
    // A(sel), B, C(sel) becomes B | A, C and returns the links of A and C.
    const auto kept = std::stable_partition(rows_.begin(), rows_.end(), [](const Row& r) { return !r.selected; });
    // When no row is selected, nothing is removed and no one is notified.
    if (kept == rows_.end()) return links;
    for (auto it = kept; it != rows_.end(); ++it) links.push_back(std::move(it->cells[kLink]));
    rows_.erase(kept, rows_.end());
    version_.rowCount = static_cast<int>(rows_.size());
    // Positions after a removed row have shifted, and the selection went with the rows.
    ++version_.layout;
    ++version_.selection;
  }
  changed();
  return links;
}

std::vector<std::string> ItemList::removeAll() {
  std::vector<std::string> links;
  {
    std::lock_guard lock(mutex_);
    if (rows_.empty()) return links;
    for (Row& r : rows_) links.push_back(std::move(r.cells[kLink]));
    rows_.clear();
    version_.rowCount = 0;
    ++version_.layout;
    ++version_.selection;
  }
  changed();
  return links;
}

void ItemList::replaceAll(std::vector<ItemRow> rows) {
  // The lambda moves each row out of the by-value vector.
  replaceAll(rows.size(), [&rows](std::size_t i) { return std::move(rows[i]); });
}

void ItemList::replaceAll(std::size_t count, const std::function<ItemRow(std::size_t)>& rowAt) {
  std::vector<Row> next;
  next.reserve(count);
  // Rows are built before locking, so rowAt runs without the list's lock and the lock covers only
  // the swap.
  for (std::size_t i = 0; i < count; ++i) next.push_back(makeRow(rowAt(i), i));
  std::vector<Row> old;
  {
    std::lock_guard lock(mutex_);
    old.swap(rows_);
    rows_.swap(next);
    version_.rowCount = static_cast<int>(rows_.size());
    ++version_.layout;
    // New rows start unselected, so the selection counter rises too.
    ++version_.selection;
  }
  changed();
  // `old` is freed here, outside the lock.
}

ListVersion ItemList::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

std::uint64_t ItemList::setSelectedRows(const std::vector<int>& rows, std::uint64_t layout) {
  std::uint64_t selection;
  {
    std::lock_guard lock(mutex_);
    // The selection counter only grows from 0 by pre-increment, so a result of 0 can only mean the
    // layout moved on.
    if (layout != version_.layout) return 0;
    for (Row& row : rows_) row.selected = false;
    for (int r : rows)
      if (valid(r)) rows_[r].selected = true;
    selection = ++version_.selection;
  }
  changed();
  return selection;
}

}  // namespace luxi::model
