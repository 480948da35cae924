#pragma once
// A signal that workers raise and one waiting thread wakes up for at once. A responsive wait on the
// thread of a running Qt application processes its events meanwhile, as the responsive delay does,
// so clicks and timer ticks still arrive; elsewhere the thread sleeps.

#include <chrono>
#include <condition_variable>
#include <functional>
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
  // Waits until the signal is raised or the deadline passes; true when it was raised. Events
  // processed meanwhile never extend the deadline.
  bool waitUntil(Clock::time_point deadline, bool responsive = true);
  // A plain wait that never processes events, whatever the thread.
  bool wait(int milliseconds) { return waitUntil(Clock::now() + std::chrono::milliseconds(milliseconds), false); }

 private:
  bool waitBlocking(Clock::time_point deadline);

  std::mutex mutex_;
  std::condition_variable raised_;
  bool up_ = false;
  // Set only while a responsive wait runs its nested event loop, which it ends; called and cleared
  // under the mutex, so it never outlives the loop.
  std::function<void()> waker_;
};

}  // namespace luxi::web
