/*
 * Tests WindowState and what it works with. This covers the first captions and flags and the
 * defaults for unknown controls. It checks the side toggle, whose click compares the picture's
 * bytes to decide whether to show or hide the category window. It also checks where dockPlacement
 * puts that window, the query label's dot cycle, and the links-box hint that clears on focus. The
 * remaining tests cover clicks allowed only while a control is enabled, the list and log commands,
 * and the change listener's area flags. CategoryTree order, selection events and posting to the UI
 * thread are tested last, and the file ends with the demo's shop names.
 */
#include "model/window_state.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "model/demo.h"
#include "model/docking.h"
#include "model/toggle_pictures.h"
#include "text/gbk.h"
#include "text/text.h"

using namespace luxi::model;
using namespace luxi::runtime;
using luxi::text::gbk;
namespace ctl = luxi::model::control;

namespace {

TEST(WindowState, StartsWithTheDesignedCaptionsAndFlags) {
  WindowState s;
  EXPECT_EQ(s.caption(ctl::kMainWindow), gbk("鹭溪V1.1——适用于非商城店铺"));
  EXPECT_EQ(s.caption(ctl::kCountLabel), gbk("共:0条"));
  EXPECT_EQ(s.caption(ctl::kStatusLabel), gbk("提示："));
  EXPECT_EQ(s.caption(ctl::kDownload), gbk("下载这些宝贝为CSV文件"));
  EXPECT_EQ(s.caption(ctl::kInvertSelection), gbk("反选"));
  EXPECT_EQ(s.caption(ctl::kShopNameBox), "");
  EXPECT_FALSE(s.isVisible(ctl::kQueryLabel));
  EXPECT_FALSE(s.categoryWindowVisible());
  EXPECT_TRUE(s.isVisible(ctl::kDownload));
  // A period of 0 means the timer starts stopped.
  EXPECT_EQ(s.timerPeriod(), 0);
  // The category window starts hidden, so the toggle starts with the hidden-side picture.
  EXPECT_EQ(s.picture(ctl::kSideToggle), hiddenSidePicture());

  // Unknown controls read as empty, enabled and visible, and can be set like any other.
  EXPECT_EQ(s.caption("按钮不存在"), "");
  EXPECT_TRUE(s.isEnabled("按钮不存在"));
  s.setCaption("按钮不存在", "x");
  EXPECT_EQ(s.caption("按钮不存在"), "x");
}

TEST(WindowState, TogglePicturesAreTwoDistinct323ByteGifsOf12By20) {
  for (const std::string* p : {&hiddenSidePicture(), &shownSidePicture()}) {
    // Bytes 0 to 5 are the GIF89a signature, and bytes 6 to 9 hold width and height as
    // little-endian 16-bit values: 12 and 20.
    ASSERT_EQ(p->size(), 323u);
    EXPECT_EQ(p->substr(0, 6), "GIF89a");
    EXPECT_EQ(static_cast<unsigned char>((*p)[6]) | static_cast<unsigned char>((*p)[7]) << 8, 12);
    EXPECT_EQ(static_cast<unsigned char>((*p)[8]) | static_cast<unsigned char>((*p)[9]) << 8, 20);
  }
  EXPECT_NE(hiddenSidePicture(), shownSidePicture());
}

TEST(WindowState, ToggleFlipsWindowAndPictureAndTwiceRestoresBoth) {
  WindowState s;
  const auto docks = s.controlsView().dockRequests;
  s.click(ctl::kSideToggle);
  EXPECT_TRUE(s.categoryWindowVisible());
  EXPECT_EQ(s.picture(ctl::kSideToggle), shownSidePicture());
  // A click that shows the window adds one dock request, and the click that hides it adds none.
  EXPECT_EQ(s.controlsView().dockRequests, docks + 1);  // shown and docked
  s.click(ctl::kSideToggle);
  EXPECT_FALSE(s.categoryWindowVisible());
  EXPECT_EQ(s.picture(ctl::kSideToggle), hiddenSidePicture());
  EXPECT_EQ(s.controlsView().dockRequests, docks + 1);

  // Other ways of showing and hiding keep the picture telling the window's state.
  s.showCategoryWindow();
  EXPECT_EQ(s.picture(ctl::kSideToggle), shownSidePicture());
  s.setVisible(ctl::kCategoryWindow, false);
  EXPECT_EQ(s.picture(ctl::kSideToggle), hiddenSidePicture());
}

TEST(WindowState, ToggleComparesThePictureByteForByte) {
  WindowState s;
  std::string almost = hiddenSidePicture();
  // Flipping the last byte keeps the length, but the picture no longer equals the hidden-side one.
  // So the click hides, and the window stays hidden.
  almost.back() ^= 1;
  s.setPicture(ctl::kSideToggle, almost);
  s.click(ctl::kSideToggle);  // not the hidden-side picture: the click hides
  EXPECT_FALSE(s.categoryWindowVisible());

  // One extra zero byte also breaks the match, so the click hides again.
  s.setPicture(ctl::kSideToggle, hiddenSidePicture() + std::string(1, '\0'));  // longer by a zero byte
  s.click(ctl::kSideToggle);
  EXPECT_FALSE(s.categoryWindowVisible());

  s.setPicture(ctl::kSideToggle, hiddenSidePicture());
  s.click(ctl::kSideToggle);
  EXPECT_TRUE(s.categoryWindowVisible());
}

TEST(Docking, PlacesTheCategoryWindowBesideTheMainWindow) {
  struct Case {
    ScreenPoint main;
    ScreenPoint category;
    std::optional<int> mainMovedTo;
  };
  // From the cases, the category window goes at main x minus 178 and main y plus 88. When that x
  // is below 0, mainWindowX 178 is also returned: main x 100 gives category x -78 and moves the
  // main window to 178.
  const Case cases[] = {
      {{500, 300}, {322, 388}, std::nullopt},
      {{178, 50}, {0, 138}, std::nullopt},   // exactly at the screen's left edge
      {{100, 50}, {-78, 138}, 178},          // off the left edge: the main window moves right
      {{-300, 10}, {-478, 98}, 178},
  };
  for (const Case& c : cases) {
    const auto p = dockPlacement(true, c.main, 180);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->category, c.category) << c.main.x;
    EXPECT_EQ(p->mainWindowX, c.mainMovedTo) << c.main.x;
  }
  // The main window's move docks again, and the category window ends at left 0, 2 pixels under it.
  const auto again = dockPlacement(true, {*dockPlacement(true, {100, 50}, 180)->mainWindowX, 50}, 180);
  EXPECT_EQ(again->category, (ScreenPoint{0, 138}));
  EXPECT_FALSE(again->mainWindowX);

  // A hidden window gets no placement.
  EXPECT_FALSE(dockPlacement(false, {100, 50}, 180));  // hidden: stays where it is
}

TEST(WindowState, QueryAnimationCyclesThroughSixDots) {
  struct Case {
    const char* before;
    const char* after;
  };
  // Each call adds one dot up to six, and a seventh call drops them all. An empty caption gains
  // one dot.
  const Case cases[] = {
      {"正在查询", "正在查询."},
      {"正在查询.", "正在查询.."},
      {"正在查询.....", "正在查询......"},
      {"正在查询......", "正在查询"},
      {"", "."},
  };
  WindowState s;
  for (const Case& c : cases) {
    s.setCaption(ctl::kQueryLabel, gbk(c.before));
    s.animateQueryLabel();
    EXPECT_EQ(s.caption(ctl::kQueryLabel), gbk(c.after)) << c.before;
  }
  s.setCaption(ctl::kQueryLabel, gbk("正在查询"));
  // From no dots, six calls reach six dots and the seventh returns to none.
  for (int i = 0; i < 7; ++i) s.animateQueryLabel();
  EXPECT_EQ(s.caption(ctl::kQueryLabel), gbk("正在查询"));
}

TEST(WindowState, LinksBoxHintIsClearedOnlyOnItsFirstFocus) {
  // The host passed in is put into the example link at the end of the hint.
  EXPECT_EQ(linksBoxHint("item.example:8080"),
            gbk("请在此输入宝贝链接(即浏览器栏的地址)\r\n每行一个。例如：\r\n"
                "http://item.example:8080/item.htm?id=11111111111"));
  WindowState s;
  s.setLinksBoxHint(linksBoxHint("item.example"));
  EXPECT_EQ(s.caption(ctl::kLinksBox), linksBoxHint("item.example"));
  // Focus clears the box only when its text equals the hint exactly. Typed links, or a hint with
  // one more \r\n, are kept.
  s.linksBoxFocused();
  EXPECT_EQ(s.caption(ctl::kLinksBox), "");

  s.setCaption(ctl::kLinksBox, "http://item.example/item.htm?id=2");
  s.linksBoxFocused();
  EXPECT_EQ(s.caption(ctl::kLinksBox), "http://item.example/item.htm?id=2");

  s.setCaption(ctl::kLinksBox, linksBoxHint("item.example") + "\r\n");  // changed by the user
  s.linksBoxFocused();
  EXPECT_EQ(s.caption(ctl::kLinksBox), linksBoxHint("item.example") + "\r\n");
}

TEST(WindowState, ClickRunsTheCommandOnlyWhileTheControlIsEnabled) {
  WindowState s;
  int clicks = 0;
  s.setCommand(ctl::kDownload, [&] { ++clicks; });
  EXPECT_TRUE(s.click(ctl::kDownload));
  s.setEnabled(ctl::kDownload, false);
  // click returns false and runs nothing while the control is disabled.
  EXPECT_FALSE(s.click(ctl::kDownload));
  s.setEnabled(ctl::kDownload, true);
  EXPECT_TRUE(s.click(ctl::kDownload));
  EXPECT_EQ(clicks, 2);
  // A control with no command set also returns false.
  EXPECT_FALSE(s.click(ctl::kAddLinks));  // no handler yet

  // A handler may change the state, and click again, without deadlock.
  s.setCommand(ctl::kAddLinks, [&] {
    s.setCaption(ctl::kAddLinks, "x");
    s.setCommand(ctl::kAddLinks, {});
    s.click(ctl::kDownload);
  });
  EXPECT_TRUE(s.click(ctl::kAddLinks));
  // The nested click on kDownload makes the third count.
  EXPECT_EQ(clicks, 3);
}

TEST(WindowState, TheFourItemListCommandsAndClearLog) {
  WindowState s;
  ItemList& list = s.itemList();
  for (int i = 0; i < 5; ++i) list.appendItem({std::to_string(i), "", "", "", ""});
  list.setSelected(1, true);
  // Inverting {1} selects rows 0, 2, 3 and 4. Removing those leaves only the row titled "1".
  s.click(ctl::kInvertSelection);
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{0, 2, 3, 4}));
  s.click(ctl::kRemoveSelected);
  ASSERT_EQ(list.rowCount(), 1);
  EXPECT_EQ(list.text(0, ItemList::kTitle), "1");
  s.click(ctl::kSelectAll);
  EXPECT_TRUE(list.isSelected(0));
  s.click(ctl::kRemoveAll);
  EXPECT_EQ(list.rowCount(), 0);

  s.runLog().addLine(LogIcon::Success, "x");
  s.click(ctl::kClearLog);
  EXPECT_EQ(s.runLog().lineCount(), 0);
}

TEST(WindowState, ListenerHearsWhichPartChanged) {
  WindowState s;
  std::vector<unsigned> heard;
  // The listener gets a bit mask naming the areas changed by each update.
  s.setChangeListener([&](unsigned areas) { heard.push_back(areas); });
  s.itemList().appendItem({});
  s.runLog().addLine(LogIcon::Error, "e");
  s.categoryTree().addRoot("r");
  const auto before = s.controlsVersion();
  s.setCaption(ctl::kStatusLabel, "x");
  s.setCaption(ctl::kStatusLabel, "x");  // no change, no notice
  s.setTimerPeriod(500);
  // A row added changes the count label too.
  EXPECT_EQ(heard, (std::vector<unsigned>{WindowState::kItemListArea, WindowState::kControlsArea,
                                          WindowState::kRunLogArea, WindowState::kTreeArea,
                                          WindowState::kControlsArea, WindowState::kControlsArea}));
  EXPECT_EQ(s.controlsVersion(), before + 2);
  EXPECT_EQ(s.controlsView().timerPeriod, 500);
  // Once the listener is cleared, later changes reach no one, so heard stays at six.
  s.setChangeListener({});
  s.setTimerPeriod(0);
  EXPECT_EQ(heard.size(), 6u);
}

TEST(CategoryTree, PositionsFollowDisplayOrderAndSelectionRaisesItsEvent) {
  CategoryTree tree;
  int events = 0;
  std::vector<CategoryTree::Selection> seen;
  tree.setSelectionChangedHandler([&] {
    ++events;
    seen.push_back(tree.selection());  // the handler may read the tree
  });
  const int heading = tree.addRoot(gbk("所有分类"));
  const int groupA = tree.addRoot("A");
  const int groupB = tree.addRoot("B");
  tree.addChild(groupB, "b1");
  // A child goes after its parent's existing children and before the next root, so positions
  // follow display order: roots are level 1 and children level 2.
  tree.addChild(groupA, "a1");  // goes under A, before B
  tree.addChild(groupA, "a2");
  // An unknown parent id adds nothing and gives -1.
  EXPECT_EQ(tree.addChild(999, "x"), -1);
  tree.expand(groupA);

  ASSERT_EQ(tree.nodeCount(), 6);
  const std::vector<std::pair<std::string, int>> expected = {
      {gbk("所有分类"), 1}, {"A", 1}, {"a1", 2}, {"a2", 2}, {"B", 1}, {"b1", 2}};
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(tree.text(p), expected[p].first) << p;
    EXPECT_EQ(tree.level(p), expected[p].second) << p;
  }
  EXPECT_EQ(tree.positionOf(heading), 0);
  EXPECT_TRUE(tree.nodes()[1].expanded);
  // With nothing selected, the position is -1 and the level is 0.
  EXPECT_EQ(tree.selection().position, -1);
  EXPECT_EQ(tree.selection().level, 0);

  tree.select(-1);  // nothing was selected: no change, no event
  EXPECT_EQ(events, 0);
  tree.select(3);
  tree.select(3);
  tree.select(6);  // past the last node: nothing
  // Selecting -1 when nothing is selected changes nothing. Selecting 3 twice raises one event, and
  // 6 is past the last position, so it is ignored.
  ASSERT_EQ(events, 1);
  EXPECT_EQ(seen[0].position, 3);
  EXPECT_EQ(seen[0].level, 2);
  EXPECT_EQ(seen[0].text, "a2");

  // selectNode takes the id addRoot returned, and groupB sits at position 4. That is the second
  // event, and select(-1) then raises the third.
  tree.selectNode(groupB);
  EXPECT_EQ(tree.selection().position, 4);
  tree.select(-1);
  EXPECT_EQ(events, 3);
  EXPECT_EQ(seen.back().position, -1);

  tree.select(0);
  // clear drops the selection but raises no event, so the count stays at 4.
  tree.clear();  // clearing raises nothing
  EXPECT_EQ(events, 4);
  EXPECT_EQ(tree.nodeCount(), 0);
  EXPECT_EQ(tree.selection().position, -1);
}

// The events are handed to the UI thread without waiting for it.
TEST(CategoryTree, EventsArePostedToTheUiThread) {
  CategoryTree tree;
  int viaRunner = 0, selections = 0, releases = 0;
  // The poster receives each event step. Here it runs the step at once and counts it, so both the
  // selection made on another thread and the mouse release go through it.
  setUiThreadPoster([&](std::function<void()> step) {
    ++viaRunner;
    step();
  });
  tree.setSelectionChangedHandler([&] { ++selections; });
  tree.setMouseReleasedHandler([&] { ++releases; });
  tree.addRoot(gbk("全部分类>>"));
  std::thread([&] { tree.select(0); }).join();
  tree.mouseReleased();
  // The empty function removes the poster, so later tests are unaffected.
  setUiThreadPoster({});
  EXPECT_EQ(viaRunner, 2);
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(releases, 1);
}

}  // namespace

// The demo's launcher names its shops: the run log tells them with the marketplace's front page,
// and the first goes into the shop name box.
TEST(Demo, TheShopsGoIntoTheRunLogAndTheFirstIntoTheShopNameBox) {
  struct Case {
    const char* list;
    std::vector<std::string> names;
  } cases[] = {
      {"江南布衣坊,杭城潮流馆", {"江南布衣坊", "杭城潮流馆"}},
      {" 老街杂货铺 ，鹭溪百货,, ", {"老街杂货铺", "鹭溪百货"}},  // full-width comma, spaces, empties
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(demoShopNames(c.list), c.names);
  }
  // windowState() is the program's shared state. Its log is cleared first, so the line counts
  // below include only what showDemo writes.
  WindowState& s = windowState();
  s.runLog().clear();
  showDemo({"江南布衣坊", "杭城潮流馆"}, "http://127.0.0.1:8080/");
  // showDemo writes two lines: the first holds the front page address and the second names the
  // shops.
  ASSERT_EQ(s.runLog().lineCount(), 2);
  EXPECT_TRUE(luxi::text::contains(s.runLog().lineText(0), gbk("http://127.0.0.1:8080/")));
  EXPECT_EQ(s.runLog().lineText(1), gbk("演示店铺：江南布衣坊、杭城潮流馆"));
  EXPECT_EQ(s.caption(ctl::kShopNameBox), gbk("江南布衣坊"));
}
