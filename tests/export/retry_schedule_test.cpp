// A row that failed waits before its next try, longer with each failure of its own.

#include <gtest/gtest.h>

#include "export/retry_schedule.h"

namespace luxi::exporting {
namespace {

using std::chrono::milliseconds;

TEST(RetrySchedule, EachFailureOfARowDoublesItsWaitUpToAMinute) {
  RetrySchedule schedule;
  const auto t0 = RetrySchedule::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(schedule.mayTry(7, t0));  // never failed

  const long long waitsMs[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
  auto now = t0;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(schedule.recordFailure(7, now), i + 1);
    EXPECT_FALSE(schedule.mayTry(7, now + milliseconds(waitsMs[i] - 1))) << "failure " << i + 1;
    EXPECT_TRUE(schedule.mayTry(7, now + milliseconds(waitsMs[i]))) << "failure " << i + 1;
    now += milliseconds(waitsMs[i]);
  }
  EXPECT_TRUE(schedule.mayTry(8, t0));  // another row keeps its own count
  EXPECT_EQ(schedule.failures(8), 0);
  schedule.clear();
  EXPECT_EQ(schedule.failures(7), 0);
}

}  // namespace
}  // namespace luxi::exporting
