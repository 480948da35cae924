/*
 * Checks that TextSet admits each text once while five threads add the same thousand texts at
 * once, and that remove reports whether the text was still there.
 */
#include "export/picture_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace luxi::exporting;

namespace {

TEST(PictureNames, TextSetAddsOnceUnderContention) {
  TextSet set;
  std::atomic<int> added{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        if (set.addIfAbsent(std::to_string(i))) ++added;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(added, 1000);
  EXPECT_EQ(set.size(), 1000u);
  EXPECT_TRUE(set.remove("7"));
  EXPECT_FALSE(set.remove("7"));
}

}  // namespace
