#include "export/retry_schedule.h"

#include <algorithm>

namespace luxi::exporting {

std::chrono::milliseconds RetrySchedule::backoff(int failures) {
  if (failures <= 0) return std::chrono::milliseconds(0);
  const int doublings = std::min(failures - 1, 6);  // 1, 2, 4 ... 32, then 60 s
  return std::min(std::chrono::milliseconds(1000LL << doublings), std::chrono::milliseconds(60000));
}

int RetrySchedule::recordFailure(int row, Clock::time_point now) {
  Entry& e = rows_[row];
  ++e.failures;
  e.notBefore = now + backoff(e.failures);
  return e.failures;
}

bool RetrySchedule::mayTry(int row, Clock::time_point now) const {
  const auto it = rows_.find(row);
  return it == rows_.end() || now >= it->second.notBefore;
}

int RetrySchedule::failures(int row) const {
  const auto it = rows_.find(row);
  return it == rows_.end() ? 0 : it->second.failures;
}

}  // namespace luxi::exporting
