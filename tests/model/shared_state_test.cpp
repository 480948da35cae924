/*
 * Tests the process-wide SharedState. The tests cover its empty start, a TextSet that adds each
 * text once under contention, and program end running the release hooks once and exiting 0 while
 * detached threads still use a TextSet.
 */
#include "model/shared_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace luxi::model;

namespace {

// createSharedState runs first, then sharedState() must give one object whose field rules and item
// store are empty.
TEST(SharedState, InitialValues) {
  createSharedState();
  SharedState& s = sharedState();
  EXPECT_EQ(&s, &sharedState());
  EXPECT_TRUE(s.fieldRules()->csvHeader.empty());
  EXPECT_TRUE(s.fieldRules()->patterns.empty());
  EXPECT_TRUE(s.itemStore.empty());
}

TEST(SharedState, TextSetAddsOnceUnderContention) {
  TextSet set;
  std::atomic<int> added{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        if (set.addIfAbsent(std::to_string(i))) ++added;
    });
  for (auto& t : threads) t.join();
  // Five threads each try to add "0" to "999". Only one caller per text gets true, so the total is
  // 1000, not 5000.
  EXPECT_EQ(added, 1000);
  EXPECT_EQ(set.size(), 1000u);
  // The first remove finds "7" and the second finds nothing.
  EXPECT_TRUE(set.remove("7"));
  EXPECT_FALSE(set.remove("7"));
}

TEST(SharedStateDeathTest, EndProgramReleasesOnceAndExitsZeroWhileWorkersRun) {
  // EXPECT_EXIT runs the block in a child process. The TextSet is never deleted, so the detached
  // threads can keep using it while the process ends. Exit code 3 marks a release count other than
  // 1.
  EXPECT_EXIT(
      {
        createSharedState();
        static std::atomic<int> releases{0};
        onRelease([] { ++releases; });
        static auto* names = new TextSet;  // as a run's picture names: used while the process ends
        for (int i = 0; i < 4; ++i)
          std::thread([] {
            for (;;) {
              names->addIfAbsent("x");
              std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
          }).detach();
        releaseAtExit();
        if (releases != 1) std::_Exit(3);
        endProgram(0);  // runs no second release; would exit 0 anyway
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
