#pragma once
// A signal that workers raise and one waiting thread wakes up for at once. The wait is a plain
// wait on whatever thread calls it: no thread runs a nested event loop while it waits.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace luxi::web {

class WakeSignal {
 public:
  using Clock = std::chrono::steady_clock;

  // Raises the signal (any thread) and ends a wait in progress.
  void raise();
  // Clears the signal; a raise after this ends the next wait. Call it before looking at the state
  // the raisers change, so that no raise between the look and the wait is lost.
  void clear();
  // Waits until the signal is raised or the deadline passes; true when it was raised.
  bool waitUntil(Clock::time_point deadline);
  bool wait(int milliseconds) { return waitUntil(Clock::now() + std::chrono::milliseconds(milliseconds)); }

 private:
  std::mutex mutex_;
  std::condition_variable raised_;
  bool up_ = false;
};

}  // namespace luxi::web
