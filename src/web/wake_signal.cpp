/*
 * A mutex-guarded flag: raise sets it and wakes every waiter, clear resets it, and waitUntil
 * returns true once it is set.
 */
#include "web/wake_signal.h"

namespace luxi::web {

void WakeSignal::raise() {
  {
    std::lock_guard lock(mutex_);
    up_ = true;
  }
  raised_.notify_all();
}

void WakeSignal::clear() {
  std::lock_guard lock(mutex_);
  up_ = false;
}

bool WakeSignal::waitUntil(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return raised_.wait_until(lock, deadline, [this] { return up_; });
}

}  // namespace luxi::web
