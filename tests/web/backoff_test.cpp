// The one back-off shape: the waits each of its users had before they shared it.

#include <gtest/gtest.h>

#include <vector>

#include "web/backoff.h"
#include "web/page_fetcher.h"

namespace luxi::web {
namespace {

// Each case lists the waits after failure 1, 2, 3 and so on, and after(0) must be zero in every
// case, so no failure means no wait. For the rows' case, 1000 doubles to 2000, 4000 and on to
// 32000; the next, 64000, is held at 60000. An empty Backoff has no first wait, so every later
// wait is zero too. A ceiling below the first wait caps even the first.
TEST(Backoff, GrowsByItsFactorUpToItsCeiling) {
  struct Case {
    const char* what;
    Backoff backoff;
    std::vector<long long> waitsMs;  // after 1, 2, 3 ... failures
  };
  const Case cases[] = {
      {"the export's rows: one second doubling, a minute at most", {.firstMs = 1000, .growth = 2, .longestMs = 60000},
       {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}},
      {"a picture's paced tries", {.firstMs = 1000, .growth = 2, .longestMs = 4000}, {1000, 2000, 4000, 4000}},
      {"a crawl's listing pages", {.firstMs = 500, .growth = 2}, {500, 1000, 2000}},
      {"the fetcher's quick retries", quickRetries().pauses, {200, 400}},
      {"a growth that is not a whole number", {.firstMs = 100, .growth = 1.5}, {100, 150, 225}},
      {"no first wait: never any", {}, {0, 0, 0}},
      {"a ceiling below the first wait", {.firstMs = 5000, .growth = 2, .longestMs = 3000}, {3000, 3000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.backoff.after(0).count(), 0) << c.what;
    for (std::size_t i = 0; i < c.waitsMs.size(); ++i)
      EXPECT_EQ(c.backoff.after(static_cast<int>(i) + 1).count(), c.waitsMs[i]) << c.what << ", failure " << i + 1;
  }
}

// Counts far past the point where doubling would overflow, up to the largest int, must still give
// the ceiling rather than a wrapped or negative wait.
TEST(Backoff, ManyFailuresStayAtTheCeiling) {
  const Backoff rows{.firstMs = 1000, .growth = 2, .longestMs = 60000};
  EXPECT_EQ(rows.after(1000).count(), 60000);
  EXPECT_EQ(rows.after(2147483647).count(), 60000);
}

}  // namespace
}  // namespace luxi::web
