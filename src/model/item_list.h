#pragma once
// The item list 超级列表框宝贝: one row per item to export, six text columns, a row value and a
// selection flag per row. Any thread may change it; every call is one atomic step.
//
// Rows are addressed by their 0-based position, which changes when rows above are removed. The
// column 序号 keeps the number a row got when it was added (its position then plus 1); rows are not
// renumbered later, except by replaceAll, which numbers its rows 1..n.

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "model/list_version.h"

namespace luxi::model {

struct ItemRow {
  std::string title, price, link, shopCategory, subCategory;
};

class ItemList {
 public:
  enum Column { kNumber = 0, kTitle, kPrice, kLink, kShopCategory, kSubCategory };
  static constexpr int kColumnCount = 6;

  explicit ItemList(ChangeCallback changed = {});
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  int rowCount() const;
  // Appends a row with 序号 = its index + 1 and row value 0; returns the index.
  int appendItem(const ItemRow& row);
  // Appends the rows in one step (numbered like single appends); returns their indexes.
  // The rows' texts are moved into the list: a page of many items is not held twice.
  std::vector<int> appendItems(std::vector<ItemRow> rows);
  // Empty when the row or column is out of range.
  std::string text(int row, int column) const;
  // Does nothing when the row or column is out of range.
  void setText(int row, int column, std::string value);

  // The row value: 0 waiting, 1 taken by an export worker. -1 when the row is out of range.
  int rowValue(int row) const;
  void setRowValue(int row, int value);
  void setAllRowValues(int value);
  int countWithValue(int value) const;

  // An export's workers address rows by position from its start until its last worker has ended:
  // nothing may replace the rows meanwhile (the category filter, a query's start look here).
  void setHeldByExport(bool held) { heldByExport_ = held; }
  bool heldByExport() const { return heldByExport_; }

  // Asks the view to scroll the row into view.
  void scrollTo(int row);

  bool isSelected(int row) const;
  void setSelected(int row, bool selected);
  std::vector<int> selectedRows() const;  // ascending
  void selectAll();
  void invertSelection();
  // Deletes the selected rows; the others keep their order. Both return the 链接 of the rows
  // deleted.
  std::vector<std::string> removeSelected();
  std::vector<std::string> removeAll();
  // Replaces every row (the category filter's refill); 序号 runs 1..n, nothing selected.
  void replaceAll(std::vector<ItemRow> rows);
  // The same with the `count` rows that `rowAt(0..count-1)` makes, each moved straight into the
  // list: no second copy of the rows is built on the way.
  void replaceAll(std::size_t count, const std::function<ItemRow(std::size_t)>& rowAt);

  // --- for the view
  ListVersion version() const;
  // Sets the selection to exactly `rows`, if the list still has the layout the view showed; the
  // new selection version, or 0 when the layout has moved on and nothing changed.
  std::uint64_t setSelectedRows(const std::vector<int>& rows, std::uint64_t layout);

 private:
  struct Row {
    std::array<std::string, kColumnCount> cells;
    int value = 0;
    bool selected = false;
  };
  static Row makeRow(ItemRow item, std::size_t index);
  bool valid(int row) const { return row >= 0 && static_cast<std::size_t>(row) < rows_.size(); }
  void changed() const;

  mutable std::mutex mutex_;
  std::vector<Row> rows_;
  ListVersion version_;
  // Every row above this one has a value other than 0; saves rescanning the taken rows.
  ChangeCallback changed_;
  std::atomic<bool> heldByExport_{false};
};

}  // namespace luxi::model
