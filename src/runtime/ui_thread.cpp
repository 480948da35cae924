/*
 * Holds two process-wide seams, the waiting runner and the handing-over poster; each call reads
 * its seam once and, when nothing is installed, runs the step on the calling thread.
 */
#include "runtime/ui_thread.h"

#include "runtime/seam.h"

namespace luxi::runtime {
namespace {

// Never destroyed: workers may hand a step over while the process ends.
auto& runnerSeam() {
  static auto* seam = new Seam<std::function<void(const std::function<void()>&)>>;
  return *seam;
}

auto& posterSeam() {
  static auto* seam = new Seam<std::function<void(std::function<void()>)>>;
  return *seam;
}

}  // namespace

void postToUiThread(std::function<void()> step) {
  if (auto poster = posterSeam().get()) {
    (*poster)(std::move(step));
    return;
  }
  step();
}

void setUiThreadPoster(std::function<void(std::function<void()>)> poster) { posterSeam().set(std::move(poster)); }

void runOnUiThread(const std::function<void()>& step) {
  if (auto runner = runnerSeam().get()) {
    (*runner)(step);
    return;
  }
  step();
}

void setUiThreadRunner(std::function<void(const std::function<void()>&)> runner) {
  // Clearing the runner clears the poster too, so that without a runner both calls run their steps
  // directly; installing a runner leaves the poster as it is.
  if (!runner) posterSeam().set({});
  runnerSeam().set(std::move(runner));
}

}  // namespace luxi::runtime
