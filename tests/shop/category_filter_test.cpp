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
using luxi::shop::filteredRecords;

std::vector<std::string> links(const std::vector<ItemRecord>& store, const std::vector<std::size_t>& records) {
  std::vector<std::string> out;
  for (std::size_t i : records) out.push_back(store[i].link);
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
      const auto chosen = filteredRecords(store, tree.selection());
      EXPECT_EQ(links(store, chosen.records), c.links) << c.position;
      EXPECT_EQ(chosen.total, static_cast<int>(c.links.size())) << c.position;
    }
  }
}

// 只看新宝贝 over a store where one link has records in two nodes: an exported item leaves with all
// its records, an item kept as new (by link or by id) stays, and the total counts each link once.
TEST(CategoryFilter, TheNewOnlyFilterJudgesEachLinkOnceAndCountsTheWholeNode) {
  CategoryTree tree;
  std::vector<int> id;
  buildTree(tree, "全部分类>>", id);
  const std::string a = "http://item.taobao.com/item.htm?id=101", b = "http://item.taobao.com/item.htm?id=102",
                    c = "http://item.taobao.com/item.htm?id=103", d = "http://item.taobao.com/item.htm?id=104";
  const std::vector<ItemRecord> store = {
      {"G1", "S", a, "1", "ta", id[3]}, {"G1", "S", b, "2", "tb", id[3]}, {"G2", "S", a, "1", "ta", id[6]},
      {"G2", "S", c, "3", "tc", id[6]}, {"G2", "S", b, "2", "tb", id[6]}, {"F", "", d, "4", "td", id[7]},
  };
  const std::unordered_set<std::string> exported = {"101", "103", "104"};
  struct Case {
    int position;
    std::unordered_set<std::string> kept;
    std::vector<std::string> links;
    int total;
  };
  for (const Case& k : {
           Case{0, {}, {b}, 4},
           Case{0, {c, "104"}, {b, c, d}, 4},  // kept by link and by id
           Case{6, {}, {b}, 3},                // G2/S: a, c, b once each
           Case{6, {a}, {a, b}, 3},
           Case{7, {}, {}, 1},
       }) {
    tree.select(k.position);
    const auto chosen = filteredRecords(store, tree.selection(), &exported, k.kept);
    EXPECT_EQ(links(store, chosen.records), k.links) << k.position;
    EXPECT_EQ(chosen.total, k.total) << k.position;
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
  // The refill's rows carry all six columns, numbered afresh.
  const std::vector<std::string> l4Row = {"3", "t4", "4", "l4", "F", ""};
  for (int column = 0; column < model::ItemList::kColumnCount; ++column)
    EXPECT_EQ(window.itemList().text(2, column), l4Row[static_cast<std::size_t>(column)]) << column;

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
