#include "runtime/release.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

namespace luxi::runtime {
namespace {

// Never deleted: workers may still add steps while the process ends.
std::mutex releaseMutex;
std::vector<std::function<void()>>& releaseSteps() {
  static auto* steps = new std::vector<std::function<void()>>;
  return *steps;
}
bool released = false;

}  // namespace

void onRelease(std::function<void()> step) {
  std::lock_guard lock(releaseMutex);
  releaseSteps().push_back(std::move(step));
}

bool releaseAtExit() {
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard lock(releaseMutex);
    if (released) return false;
    released = true;
    steps.swap(releaseSteps());
  }
  for (auto& step : steps) {
    try {
      step();
    } catch (...) {
      // A failing release step must not keep the program from ending.
    }
  }
  return true;
}

void endProgram(int code) {
  releaseAtExit();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace luxi::runtime
