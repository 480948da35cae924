#include "runtime/release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using namespace luxi::runtime;

namespace {

TEST(ReleaseDeathTest, EndProgramReleasesOnceAndExitsZeroWhileWorkersRun) {
  EXPECT_EXIT(
      {
        static std::atomic<int> releases{0};
        onRelease([] { ++releases; });
        // As a run's picture names: a set the workers still use while the process ends.
        static auto* lock = new std::mutex;
        static auto* names = new std::set<std::string>;
        for (int i = 0; i < 4; ++i)
          std::thread([] {
            for (;;) {
              {
                std::lock_guard hold(*lock);
                names->insert("x");
              }
              std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
          }).detach();
        releaseAtExit();
        if (releases != 1) std::_Exit(3);
        endProgram(0);  // runs no second release; would exit 0 anyway
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
