#pragma once
// A replaceable handler that any thread may call: set rarely, called often. The handler is a
// shared_ptr swapped under a mutex and called outside it, so a handler may itself install another
// and a replaced handler that is still running stays alive until it returns.

#include <memory>
#include <mutex>
#include <utility>

namespace luxi::runtime {

template <typename F>
class Seam {
 public:
  void set(F f) {
    auto next = f ? std::make_shared<const F>(std::move(f)) : nullptr;
    std::lock_guard lock(mutex_);
    current_ = std::move(next);
  }
  std::shared_ptr<const F> get() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const F> current_;
};

}  // namespace luxi::runtime
