#pragma once
// Waiting in a test for workers to get somewhere: polls `done` until it holds or `limit` has passed
// (a bound against hangs, not a speed check). Off the UI thread; window tests use QTest::qWaitFor.

#include <chrono>
#include <functional>
#include <thread>

namespace luxi::test_support {

inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace luxi::test_support
