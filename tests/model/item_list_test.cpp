/*
 * Tests ItemList as a plain model on one thread. A row is numbered by its position when it goes in
 * and starts waiting, with value 0. Reads out of range give nothing and writes out of range do
 * nothing. Removing rows keeps the other rows' numbers, while removeAll and replaceAll start
 * numbering again from 1. The tests also cover the selection calls, the top-down order in which
 * claimFirstWaiting takes rows, and the version counters a view reads to learn what changed.
 */
#include "model/item_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "claim_rows.h"

using namespace luxi::model;

using luxi::test_support::claimFirstWaiting;

namespace {

// A list of n rows titled "t0".."t{n-1}".
void fill(ItemList& list, int n) {
  // Every row gets the same price and link, so rows differ only in their title and number.
  for (int i = 0; i < n; ++i) list.appendItem({"t" + std::to_string(i), "1.00", "link", "", ""});
}

// Collects the title column of every row in order, so one assertion can check a whole list after
// rows are removed.
std::vector<std::string> titles(const ItemList& list) {
  std::vector<std::string> out;
  for (int r = 0; r < list.rowCount(); ++r) out.push_back(list.text(r, ItemList::kTitle));
  return out;
}

TEST(ItemList, AppendNumbersRowsByPositionAndStartsWaiting) {
  ItemList list;
  // Column 0 is the number, "1" here, and columns 1 to 5 are the ItemRow fields in order, as the
  // six-entry vector read over kColumnCount shows.
  EXPECT_EQ(list.appendItem({"a", "9.90", "http://x/item.htm?id=1", "cat", "sub"}), 0);
  EXPECT_EQ(list.appendItems({{"b", "", "", "", ""}, {"c", "", "", "", ""}}), (std::vector<int>{1, 2}));
  ASSERT_EQ(list.rowCount(), 3);
  const std::vector<std::string> first = {"1", "a", "9.90", "http://x/item.htm?id=1", "cat", "sub"};
  for (int c = 0; c < ItemList::kColumnCount; ++c) EXPECT_EQ(list.text(0, c), first[c]) << c;
  EXPECT_EQ(list.text(2, ItemList::kNumber), "3");
  EXPECT_EQ(list.rowValue(2), 0);
  EXPECT_FALSE(list.isSelected(2));

  // Out of range reads as nothing and writes do nothing.
  EXPECT_EQ(list.text(3, 1), "");
  // Column 6 is one past the six columns read above, so it reads as empty.
  EXPECT_EQ(list.text(0, 6), "");
  EXPECT_EQ(list.text(-1, 0), "");
  // A missing row reads -1, which is neither waiting (0) nor taken (1), so a scan for value 0
  // never matches it.
  EXPECT_EQ(list.rowValue(3), -1);
  list.setText(3, 1, "x");
  list.setText(0, -1, "x");
  list.setRowValue(-1, 1);
  // None of the out-of-range writes added a row.
  EXPECT_EQ(list.rowCount(), 3);
}

TEST(ItemList, NumbersAreKeptOnRemovalAndRestartAfterRemoveAll) {
  ItemList list;
  fill(list, 3);
  list.setSelected(0, true);
  list.removeSelected();
  // Removing t0 from t0,t1,t2 leaves t1 at index 0 with its number still "2".
  EXPECT_EQ(list.text(0, ItemList::kNumber), "2");  // not renumbered
  // The new row lands at index 2 and gets 2+1 = "3", the same number t2 still shows, so numbers
  // can repeat after a removal.
  EXPECT_EQ(list.text(list.appendItem({}), ItemList::kNumber), "3");  // its position then, plus 1

  list.removeAll();
  EXPECT_EQ(list.rowCount(), 0);
  list.appendItem({"new", "", "", "", ""});
  list.appendItem({"newer", "", "", "", ""});
  // removeAll resets the count, so the next appends are numbered 1 and 2 again.
  EXPECT_EQ(list.text(0, ItemList::kNumber), "1");
  EXPECT_EQ(list.text(1, ItemList::kNumber), "2");
}

TEST(ItemList, RemoveSelectedDeletesExactlyTheSelectedRows) {
  ItemList list;
  fill(list, 8);
  for (int r : {2, 5, 7}) list.setSelected(r, true);
  // selectedRows lists the indexes in ascending order.
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{2, 5, 7}));
  list.removeSelected();
  EXPECT_EQ(titles(list), (std::vector<std::string>{"t0", "t1", "t3", "t4", "t6"}));
  EXPECT_TRUE(list.selectedRows().empty());

  list.removeSelected();  // nothing selected: nothing happens
  EXPECT_EQ(list.rowCount(), 5);
}

TEST(ItemList, SelectAllAndInvertSelection) {
  ItemList list;
  list.selectAll();  // an empty list: nothing to do
  list.invertSelection();
  fill(list, 6);
  for (int r : {1, 4}) list.setSelected(r, true);

  list.invertSelection();
  // Inverting {1,4} over six rows selects the other four rows, 0, 2, 3 and 5.
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{0, 2, 3, 5}));
  list.invertSelection();
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{1, 4}));  // twice gives the first selection back

  list.selectAll();
  EXPECT_EQ(list.selectedRows().size(), 6u);
}

TEST(ItemList, ReplaceAllRenumbersAndClearsSelection) {
  ItemList list;
  fill(list, 4);
  list.selectAll();
  // replaceAll numbers the new rows 1 and 2 by position, copies each field, drops the old
  // selection and leaves every row waiting.
  list.replaceAll({{"x", "1", "lx", "c", "s"}, {"y", "2", "ly", "c", ""}});
  EXPECT_EQ(titles(list), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(list.text(1, ItemList::kNumber), "2");
  EXPECT_EQ(list.text(0, ItemList::kSubCategory), "s");
  EXPECT_TRUE(list.selectedRows().empty());
  EXPECT_EQ(list.countWithValue(0), 2);
}

TEST(ItemList, ClaimTakesTheFirstWaitingRowFromTheTop) {
  ItemList list;
  fill(list, 4);
  EXPECT_EQ(claimFirstWaiting(list), 0);
  EXPECT_EQ(claimFirstWaiting(list), 1);
  // Each claim scans from row 0, so a row set back to 0 is taken again before any lower waiting
  // row.
  list.setRowValue(0, 0);  // a retry puts an earlier row back
  EXPECT_EQ(claimFirstWaiting(list), 0);
  EXPECT_EQ(claimFirstWaiting(list), 2);
  EXPECT_EQ(claimFirstWaiting(list), 3);
  // All four rows now hold 1, so the scan finds nothing and returns -1.
  EXPECT_EQ(claimFirstWaiting(list), -1);
  EXPECT_EQ(list.countWithValue(1), 4);

  list.appendItem({});  // a row added during a run is taken like any other
  EXPECT_EQ(claimFirstWaiting(list), 4);

  list.setAllRowValues(0);
  EXPECT_EQ(list.countWithValue(0), 5);
  // After setAllRowValues(0) every row is waiting again, and the scan starts over at row 0.
  EXPECT_EQ(claimFirstWaiting(list), 0);

  list.setAllRowValues(1);
  list.setSelected(4, true);
  list.removeSelected();
  list.setRowValue(3, 0);
  // The appended row 4 is removed, and rows 0 to 2 still hold 1, so the scan skips them and takes
  // row 3.
  EXPECT_EQ(claimFirstWaiting(list), 3);
}

TEST(ItemList, VersionTellsTheViewWhatChanged) {
  int notified = 0;
  // The callback runs once for each change; three appends gave three calls.
  ItemList list([&] { ++notified; });
  fill(list, 3);
  ListVersion v = list.version();
  EXPECT_EQ(v.rowCount, 3);
  EXPECT_EQ(notified, 3);

  list.setText(1, 1, "x");
  // An edit raises the data counter.
  EXPECT_GT(list.version().data, v.data);
  list.scrollTo(2);
  EXPECT_EQ(list.version().scrollRow, 2);
  // Appends, edits and scrolls leave the layout counter alone, so row indexes a view holds stay
  // valid.
  EXPECT_EQ(list.version().layout, v.layout);  // appends and edits keep positions

  v = list.version();
  list.setSelected(0, true);
  list.removeSelected();
  // A removal moves rows, so it raises the layout counter.
  EXPECT_GT(list.version().layout, v.layout);

  // The view's selection applies only to the layout it showed.
  v = list.version();
  // The selection is applied only when the layout number passed matches the current layout, and
  // then the call returns nonzero.
  EXPECT_GT(list.setSelectedRows({0, 1}, v.layout), 0u);
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{0, 1}));
  list.removeAll();
  // removeAll changed the layout after v was read, so the stale selection is dropped and the call
  // returns 0.
  EXPECT_EQ(list.setSelectedRows({0}, v.layout), 0u);
}

}  // namespace
