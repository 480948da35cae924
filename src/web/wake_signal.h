#pragma once
// A signal that workers raise and one waiting thread wakes up for at once. On the thread of a
// running Qt application the wait processes its events meanwhile, as the responsive delay does, so
// clicks and timer ticks still arrive; elsewhere the thread sleeps.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace luxi::web {

class WakeSignal {
 public:
  // Raises the signal (any thread) and ends a wait in progress.
  void raise();
  // Clears the signal; a raise after this ends the next wait. Call it before looking at the state
  // the raisers change, so that no raise between the look and the wait is lost.
  void clear();
  // Waits until the signal is raised or `milliseconds` have passed; true when it was raised.
  bool wait(int milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable raised_;
  bool up_ = false;
  std::function<void()> waker_;  // ends the nested event loop of a wait in progress
};

}  // namespace luxi::web
