#include "shell/ui_thread.h"

#include "shell/seam.h"

namespace luxi::shell {
namespace {

// Never destroyed: workers may hand a step over while the process ends.
auto& runnerSeam() {
  static auto* seam = new Seam<std::function<void(const std::function<void()>&)>>;
  return *seam;
}

}  // namespace

void runOnUiThread(const std::function<void()>& step) {
  if (auto runner = runnerSeam().get()) {
    (*runner)(step);
    return;
  }
  step();
}

void setUiThreadRunner(std::function<void(const std::function<void()>&)> runner) {
  runnerSeam().set(std::move(runner));
}

}  // namespace luxi::shell
