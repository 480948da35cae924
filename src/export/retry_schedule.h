#pragma once
// When a row that failed may be tried again: each failure of the same row doubles its wait, from
// one second up to a minute, so a dead server is not hammered and the run log does not flood.
// Not thread-safe: used under the row claim lock.

#include <chrono>
#include <unordered_map>

#include "web/backoff.h"

namespace luxi::exporting {

class RetrySchedule {
 public:
  using Clock = std::chrono::steady_clock;

  void clear() { rows_.clear(); }
  // Records a failure of `row` now; returns how many times it has failed in this run.
  int recordFailure(int row, Clock::time_point now = Clock::now());
  bool mayTry(int row, Clock::time_point now = Clock::now()) const;
  int failures(int row) const;
  // The wait before the next try after `failures` failures.
  static constexpr web::Backoff kWaits{.firstMs = 1000, .growth = 2, .longestMs = 60000};

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point notBefore;
  };
  std::unordered_map<int, Entry> rows_;
};

}  // namespace luxi::exporting
