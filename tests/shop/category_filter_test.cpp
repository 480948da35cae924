// The category filter over a hand-made item store, and the list commands that keep it in step.

#include <gtest/gtest.h>

#include <mutex>

#include "model/item_store.h"
#include "model/window_state.h"
#include "shop/category_filter.h"
#include "text/gbk.h"

namespace {

using luxi::model::CategoryTree;
using luxi::model::ItemRecord;
using luxi::shop::filteredRows;

std::vector<std::string> links(const std::vector<luxi::model::ItemRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.link);
  return out;
}

// A tree as a home page without a heading gives it: the top node of its own, a flat category "G1"
// named like the group after it, groups G1 and G2 that both have a sub-category "S", and a flat
// category "F". `ids` gets the node ids in display order.
void buildTree(CategoryTree& tree, const std::string& top, std::vector<int>& ids) {
  ids.push_back(tree.addRoot(top));
  ids.push_back(tree.addRoot("G1"));
  const int g1 = tree.addRoot("G1");
  ids.push_back(g1);
  ids.push_back(tree.addChild(g1, "S"));
  ids.push_back(tree.addChild(g1, "T"));
  const int g2 = tree.addRoot("G2");
  ids.push_back(g2);
  ids.push_back(tree.addChild(g2, "S"));
  ids.push_back(tree.addRoot("F"));
}

TEST(CategoryFilter, EachNodeListsItsOwnItemsEachLinkOnce) {
  for (const std::string top : {"全部分类>>", "所有宝贝"}) {  // without and with a heading
    SCOPED_TRACE(top);
    CategoryTree tree;
    std::vector<int> id;
    buildTree(tree, top, id);
    // The same link found twice in G1 (under S and T) and once in G2; l5 added by link (no node).
    const std::vector<ItemRecord> store = {
        {"G1", "S", "l1", "1", "t1", id[3]}, {"G1", "T", "l1", "1", "t1", id[4]},
        {"G2", "S", "l2", "2", "t2", id[6]}, {"G1", "", "l3", "3", "t3", id[1]},
        {"G2", "S", "l1", "1", "t1", id[6]}, {"F", "", "l4", "4", "t4", id[7]},
        {"", "", "l5", "5", "t5", -1},
    };
    struct Case {
      int position;
      std::vector<std::string> links;
    };
    for (const Case& c : {
             Case{0, {"l1", "l2", "l3", "l4", "l5"}},  // the top node: every item once
             Case{1, {"l3"}},                          // the flat category named like the group
             Case{2, {"l1"}},                          // the group: its sub-categories' items
             Case{3, {"l1"}},                          // G1/S, not G2/S
             Case{4, {"l1"}},
             Case{5, {"l2", "l1"}},
             Case{6, {"l2", "l1"}},                    // G2/S, not G1/S
             Case{7, {"l4"}},
             Case{-1, {}},
         }) {
      tree.select(c.position);
      EXPECT_EQ(links(filteredRows(store, tree.selection())), c.links) << c.position;
    }

    // Rows carry all six columns.
    tree.select(7);
    const auto rows = filteredRows(store, tree.selection());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "t4");
    EXPECT_EQ(rows[0].price, "4");
    EXPECT_EQ(rows[0].shopCategory, "F");
    EXPECT_EQ(rows[0].subCategory, "");
  }
}

TEST(CategoryTree, ANodeIsNamedByItsOwnTextOrItsPath) {
  CategoryTree tree;
  std::vector<int> id;
  buildTree(tree, "全部分类>>", id);
  const int tops = tree.addRoot("上衣");
  tree.addChild(tops, "T恤");
  tree.addRoot("上衣/T恤");  // a real name holding "/"
  struct Case {
    std::string name;
    int position;
  };
  for (const Case& c : {Case{"G1", 1}, Case{"S", 3}, Case{"G1/S", 3}, Case{"G2/S", 6}, Case{"G1/T", 4},
                        Case{"F", 7}, Case{"全部分类>>", 0}, Case{"上衣/T恤", 10}, Case{"G2/T", -1},
                        Case{"S/G1", -1}, Case{"G1/", -1}, Case{"", -1}})
    EXPECT_EQ(tree.find(c.name), c.position) << c.name;
  EXPECT_EQ(tree.path(6), "G2/S");
  EXPECT_EQ(tree.path(7), "F");
  EXPECT_EQ(tree.path(11), "");
}

TEST(CategoryFilter, RowsRemovedFromTheListStayRemoved) {
  using namespace luxi;
  shop::bindTreeEvents();
  auto& s = model::itemStore();
  model::WindowState& window = model::windowState();
  CategoryTree& tree = window.categoryTree();
  tree.select(-1);
  tree.clear();
  std::vector<int> id;
  buildTree(tree, "全部分类>>", id);
  {
    std::lock_guard lock(s.lock);
    s.records = {{"G1", "S", "l1", "1", "t1", id[3]}, {"G2", "S", "l2", "2", "t2", id[6]},
                   {"G2", "S", "l1", "1", "t1", id[6]}, {"F", "", "l4", "4", "t4", id[7]},
                   {"", "", "l5", "5", "t5", -1}};
  }
  const auto listed = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < window.itemList().rowCount(); ++r) out.push_back(window.itemList().text(r, 3));
    return out;
  };
  tree.select(0);
  ASSERT_EQ(listed(), (std::vector<std::string>{"l1", "l2", "l4", "l5"}));

  // 移除选中 on l1 and l5: every record of l1 goes, from both groups.
  window.itemList().setSelected(0, true);
  window.itemList().setSelected(3, true);
  ASSERT_TRUE(window.click(model::control::kRemoveSelected));
  EXPECT_EQ(listed(), (std::vector<std::string>{"l2", "l4"}));
  tree.select(6);
  EXPECT_EQ(listed(), std::vector<std::string>{"l2"});
  tree.select(0);
  tree.mouseReleased();
  EXPECT_EQ(listed(), (std::vector<std::string>{"l2", "l4"}));

  // 移除所有 under a node removes what it shows; the top node keeps the rest.
  tree.select(7);
  ASSERT_TRUE(window.click(model::control::kRemoveAll));
  EXPECT_EQ(window.itemList().rowCount(), 0);
  tree.select(0);
  EXPECT_EQ(listed(), std::vector<std::string>{"l2"});
  EXPECT_EQ(s.records.size(), 1u);
}

}  // namespace
