// The category filter over a hand-made item store.

#include <gtest/gtest.h>

#include "shop/category_filter.h"

namespace {

using luxi::shell::CategoryTree;
using luxi::shell::ItemRecord;
using luxi::shop::filteredRows;

std::vector<std::string> links(const std::vector<luxi::shell::ItemRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.link);
  return out;
}

TEST(CategoryFilter, EachNodeListsItsItemsEachLinkOnce) {
  // A flat category "G1" named like a group, groups G1 and G2 that both have a sub-category "S",
  // and the same link found twice in G1 (under S and T) and once in G2.
  const std::vector<ItemRecord> store = {
      {"G1", "S", "l1", "1", "t1"}, {"G1", "T", "l1", "1", "t1"}, {"G2", "S", "l2", "2", "t2"},
      {"G1", "", "l3", "3", "t3"},  {"G2", "S", "l1", "1", "t1"}, {"F", "", "l4", "4", "t4"},
  };
  struct Case {
    CategoryTree::Selection selected;
    std::vector<std::string> links;
  };
  for (const Case& c : {
           Case{{0, 1, "whatever the top node says"}, {"l1", "l2", "l3", "l4"}},
           Case{{0, 2, "S"}, {"l1", "l2", "l3", "l4"}},  // the top node, whatever its level
           Case{{3, 1, "G1"}, {"l1", "l3"}},             // the group and the flat category alike
           Case{{4, 2, "S"}, {"l1", "l2"}},              // the same sub-category name in two groups
           Case{{5, 2, "T"}, {"l1"}},
           Case{{6, 1, "F"}, {"l4"}},
           Case{{7, 1, "none"}, {}},
           Case{{-1, 0, ""}, {}},
       })
    EXPECT_EQ(links(filteredRows(store, c.selected)), c.links) << c.selected.text;

  // Rows carry all six columns.
  const auto rows = filteredRows(store, {6, 1, "F"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "t4");
  EXPECT_EQ(rows[0].price, "4");
  EXPECT_EQ(rows[0].shopCategory, "F");
  EXPECT_EQ(rows[0].subCategory, "");
}

}  // namespace
