/*
 * Keeps each row's failure count and earliest next try: recordFailure sets both, while mayTry and
 * failures read them.
 */
#include "export/retry_schedule.h"

namespace luxi::exporting {

int RetrySchedule::recordFailure(int row, Clock::time_point now) {
  // A row's first failure creates its entry, so its count starts at one.
  Entry& e = rows_[row];
  ++e.failures;
  e.notBefore = now + kWaits.after(e.failures);  // 1, 2, 4 ... 32, then 60 s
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
