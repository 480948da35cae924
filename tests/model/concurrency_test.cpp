// Workers append rows, set texts and row values and take rows while the UI thread refills the list
// and removes rows, as a crawl, link adding and an export do at once. Meant to run under the
// sanitizers as well: no deadlock, no lost or doubled row, no crash.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "claim_rows.h"
#include "model/toggle_pictures.h"
#include "model/window_state.h"

using namespace luxi::model;

using luxi::test_support::claimFirstWaiting;

namespace {

TEST(WindowStateConcurrency, RowsSurviveWorkersRacingTheRefillAndRemovals) {
  WindowState state;
  ItemList& list = state.itemList();
  constexpr int kWorkers = 4;
  constexpr int kRowsPerWorker = 1500;

  // The crawl's list lock keeps a row and its store record together; the refill holds it too.
  std::mutex listLock;
  std::vector<ItemRow> store;

  // A view that catches up whenever it hears of a change, like the window's flush.
  std::atomic<bool> dirty{false};
  state.setChangeListener([&](unsigned) { dirty = true; });
  std::atomic<bool> running{true};
  std::thread view([&] {
    while (running) {
      if (!dirty.exchange(false)) {
        std::this_thread::yield();
        continue;
      }
      const ListVersion v = list.version();
      for (int r = std::max(0, v.rowCount - 20); r < v.rowCount; ++r)
        for (int c = 0; c < ItemList::kColumnCount; ++c) (void)list.text(r, c);
      (void)list.selectedRows();
      (void)state.runLog().savedText();
      (void)state.controlsView();
    }
  });

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kRowsPerWorker; ++i) {
        const ItemRow row{"w" + std::to_string(w) + "-" + std::to_string(i), "1.00", "", "", ""};
        int index;
        {
          std::lock_guard lock(listLock);
          index = list.appendItem(row);
          store.push_back(row);
        }
        list.setText(index, ItemList::kLink, "http://item/" + row.title);
        list.scrollTo(index);
        state.setCaption(control::kStatusLabel, row.title);
      }
    });
  // Export-like workers take rows, log them and sometimes put them back.
  std::vector<std::thread> takers;
  for (int t = 0; t < 2; ++t)
    takers.emplace_back([&, t] {
      for (int n = 0; running; ++n) {
        const int row = claimFirstWaiting(list);
        if (row < 0) {
          std::this_thread::yield();
          continue;
        }
        state.runLog().addLine(n % 7 ? LogIcon::Success : LogIcon::Error, list.text(row, 1));
        if (n % 7 == 0) list.setRowValue(row, 0);
        if (t == 0 && n % 50 == 0) list.setAllRowValues(0);
      }
    });

  // The UI thread: refill from the store now and then, and remove rows in between.
  std::set<std::string> removedSinceRefill;
  for (int round = 0; round < 200; ++round) {
    if (round % 5 == 0) {
      std::lock_guard lock(listLock);
      list.replaceAll(store);
      removedSinceRefill.clear();
    }
    const int rows = list.rowCount();
    if (rows > 3) {
      for (int r : {0, rows / 2, rows - 1}) list.setSelected(r, true);
      list.invertSelection();
      list.invertSelection();
      for (int r : list.selectedRows()) removedSinceRefill.insert(list.text(r, ItemList::kTitle));
      state.click(control::kRemoveSelected);
    }
    if (round % 40 == 39) state.click(control::kClearLog);
    std::this_thread::yield();
  }
  for (auto& w : workers) w.join();
  running = false;
  for (auto& t : takers) t.join();
  view.join();

  // Every row a worker added is listed exactly once, except the ones removed since the last refill.
  ASSERT_EQ(store.size(), static_cast<std::size_t>(kWorkers * kRowsPerWorker));
  std::multiset<std::string> listed;
  for (int r = 0; r < list.rowCount(); ++r) listed.insert(list.text(r, ItemList::kTitle));
  std::multiset<std::string> expected;
  for (const ItemRow& row : store)
    if (!removedSinceRefill.count(row.title)) expected.insert(row.title);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(list.countWithValue(0) + list.countWithValue(1), list.rowCount());
}

TEST(WindowStateConcurrency, TreeAndControlsChangeFromManyThreads) {
  WindowState state;
  CategoryTree& tree = state.categoryTree();
  std::atomic<int> events{0};
  tree.setSelectionChangedHandler([&] {
    ++events;
    (void)tree.selection();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const int root = tree.addRoot("r" + std::to_string(t));
        tree.addChild(root, "c");
        tree.select(i % std::max(1, tree.nodeCount()));
        state.animateQueryLabel();
        state.click(control::kSideToggle);
        if (i % 100 == 99) tree.clear();
      }
    });
  for (int i = 0; i < 300; ++i) {
    (void)tree.nodes();
    (void)state.controlsView();
  }
  for (auto& t : threads) t.join();
  EXPECT_GT(events, 0);
  // Whatever the interleaving, the toggle picture still tells the window's state.
  EXPECT_EQ(state.picture(control::kSideToggle) == hiddenSidePicture(), !state.categoryWindowVisible());
}

}  // namespace
