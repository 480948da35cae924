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

// A timed fetch taken as the page asked for: the body only when the reply arrived whole and its
// final status (after the redirects followed) is 2xx; empty otherwise, so an error page or the
// body of a redirect not followed counts as a failed download.
inline std::string fetchGoodReply(const std::string& url, FetchOptions options = {}) {
  // Headers of our own: on a failure the caller's keep their value, which must not be read as a
  // status.
  std::string* callerHeaders = options.returnedHeaders;
  std::string headers;
  options.returnedHeaders = &headers;
  std::string body = timedFetch(url, options);
  const int status = replyStatus(headers);
  if (status < 200 || status > 299) return {};
  if (callerHeaders) *callerHeaders = std::move(headers);
  return body;
}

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
