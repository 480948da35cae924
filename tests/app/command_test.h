#pragma once
// The fixture of the command line's tests: a local marketplace on a loopback port and a scratch
// folder, and the environment that points luxi at both.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "market/server.h"
#include "support/files.h"
#include "support/luxi_process.h"

namespace luxi::test_support {

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeScratchFolder("luxi-app-tests-");
    ASSERT_FALSE(dir.empty());
    // A rule set from here takes effect from the request after the one observed.
    server.setObserver([this](const market::LoggedRequest& r) {
      std::function<void(const market::LoggedRequest&)> hook;
      {
        std::lock_guard lock(hookMutex);
        hook = onRequest;
      }
      if (hook) hook(r);
    });
    ASSERT_GT(server.start(0), 0);
  }
  void TearDown() override {
    server.stop();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  Luxi::Options options(std::optional<std::string> input = {}) const {
    return {{"LUXI_MARKETPLACE=" + server.hostPort(), "LUXI_COOKIE_FILE=" + (dir / "cookies.txt").string(),
             "LUXI_HISTORY_FILE=" + (dir / "history.sqlite").string()},
            std::move(input),
            -1};
  }
  void setLatency(int ms) {
    market::Knobs knobs;
    knobs.latencyMs = ms;
    server.setKnobs(knobs);
  }

  market::Server server;
  fs::path dir;
  std::mutex hookMutex;
  std::function<void(const market::LoggedRequest&)> onRequest;
};

}  // namespace luxi::test_support
