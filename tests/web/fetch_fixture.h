#pragma once
// The fixture of the tests that fetch: every test starts from an empty cookie store of its own,
// and nothing a fetch opened may stay open once its worker has ended.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "servers.h"
#include "web/cookie_store.h"
#include "web/internet.h"
#include "web/timed_fetch.h"

namespace luxi::web::testing {

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("LUXI_TEST_DIR");
    ASSERT_TRUE(dir);
    const auto file = std::filesystem::path(dir) /
                      (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt");
    std::filesystem::remove(file);
    useCookieFile(file);
    handlesBefore_ = inet::openHandleCount();
  }
  void TearDown() override {
    EXPECT_TRUE(eventually([] { return detail::runningFetchWorkers() == 0; }));
    EXPECT_EQ(inet::openHandleCount(), handlesBefore_);
  }
  std::size_t handlesBefore_ = 0;
};

}  // namespace luxi::web::testing
