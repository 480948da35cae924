// Kept connections against the local marketplace: reused across fetches and threads, replaced when
// the server has closed them, never kept after a failed or abandoned transfer; the failure kinds,
// the cookies and the time limit as without reuse.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fetch_fixture.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "web/connection_pool.h"
#include "web/timed_fetch.h"

namespace luxi::web {
namespace {

using market::Failure;
using testing::fetchGoodReply;
using market::PageKind;

class Reuse : public testing::FetchTest {
 protected:
  void SetUp() override {
    FetchTest::SetUp();
    ASSERT_GT(server_.start(), 0);
  }
  void TearDown() override {
    FetchTest::TearDown();
    pool::closeIdle();
  }

  std::string itemUrl(std::size_t n = 0) const {
    return market::itemAddress(market::catalogue().items[n], server_.hostPort());
  }
  // A fetch of an item page that leaves its connection kept: the next one can reuse it.
  void warmUp() {
    ASSERT_FALSE(fetchGoodReply(itemUrl()).empty());
    server_.clearRequests();
    server_.clearConnectionCount();
  }

  market::Server server_;
};

TEST_F(Reuse, FetchesFromSeveralThreadsShareAFewConnections) {
  constexpr int kThreads = 3, kEach = 12;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (!fetchGoodReply(itemUrl(static_cast<std::size_t>(t * kEach + i))).empty()) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
  EXPECT_EQ(server_.count(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_LE(server_.connectionCount(), static_cast<std::size_t>(kThreads));
  EXPECT_GE(pool::idleCount(), 1u);
  EXPECT_LE(pool::idleCount(), pool::kMaxIdlePerHost);
}

TEST_F(Reuse, IdleConnectionsAreClosedAfterAWhile) {
  pool::setIdleLimit(std::chrono::milliseconds(200));
  warmUp();
  EXPECT_EQ(pool::idleCount(), 1u);
  EXPECT_TRUE(testing::eventually([] { return pool::idleCount() == 0; }));
  pool::setIdleLimit(std::chrono::seconds(pool::kIdleSeconds));
  EXPECT_FALSE(fetchGoodReply(itemUrl()).empty());
  EXPECT_EQ(server_.connectionCount(), 1u);
}

TEST_F(Reuse, ConnectionsTheServerClosedAreReplacedWithoutAFailedPage) {
  warmUp();
  // Closed between requests: right before the next request (the close may cross it) and a while
  // before (the client sees it closed).
  for (int round = 0; round < 6; ++round) {
    server_.closeIdleConnections();
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fetchGoodReply(itemUrl(static_cast<std::size_t>(round))).empty()) << round;
  }
  EXPECT_EQ(server_.connectionCount(), 6u);
  EXPECT_EQ(server_.count(PageKind::Item), server_.count());
}

TEST_F(Reuse, FailureKindsFailAsWithoutReuse) {
  const struct {
    Failure kind;
    std::size_t requests;  // what the server sees of one fetch on a kept connection
  } cases[] = {
      {Failure::Close, 2},  // and sent once more on a fresh connection, closed again
      {Failure::Empty, 1},      {Failure::ServerError, 1}, {Failure::NotFound, 1},
      {Failure::Loop, 11},  // the request and the ten redirects followed
      {Failure::Cut, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(market::failureName(c.kind));
    warmUp();
    server_.setKnobs({.failShare = 1, .failKind = c.kind});
    EXPECT_TRUE(fetchGoodReply(itemUrl()).empty());
    EXPECT_EQ(server_.count(), c.requests);
    server_.setKnobs({});
    EXPECT_FALSE(fetchGoodReply(itemUrl()).empty());
  }
}

TEST_F(Reuse, OneCloseIsSentAgainOnlyWhenItMetAKeptConnection) {
  warmUp();
  server_.addRule({PageKind::Item, market::catalogue().items[1].id, 1, Failure::Close});
  EXPECT_FALSE(fetchGoodReply(itemUrl(1)).empty());
  EXPECT_EQ(server_.count(), 2u);
  EXPECT_EQ(server_.connectionCount(), 1u);  // the fresh one of the second sending

  // On a fresh connection a close is the failure it always was.
  pool::closeIdle();
  server_.clearRequests();
  server_.addRule({PageKind::Item, market::catalogue().items[2].id, 1, Failure::Close});
  EXPECT_TRUE(fetchGoodReply(itemUrl(2)).empty());
  EXPECT_EQ(server_.count(), 1u);
}

TEST_F(Reuse, CookiesSetOnOneConnectionAreSentOnAnother) {
  ASSERT_FALSE(timedFetch(itemUrl()).empty());
  pool::closeIdle();
  ASSERT_FALSE(timedFetch(itemUrl(1)).empty());
  EXPECT_EQ(server_.connectionCount(), 2u);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Cookie"), "");
  EXPECT_NE(requests[1].header("Cookie").find("cookie2=item"), std::string::npos);
}

TEST_F(Reuse, AHangingReplyOnAKeptConnectionIsAbandonedAtTheLimitAndNotKept) {
  warmUp();
  server_.addRule({PageKind::Item, market::catalogue().items[1].id, 1, Failure::Hang});
  FetchOptions limited;
  limited.timeLimitSeconds = 1;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(timedFetch(itemUrl(1), limited).empty());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(server_.connectionCount(), 0u);  // it hung on the kept connection
  // The abandoned connection is closed, not kept: the next fetch connects afresh.
  EXPECT_FALSE(fetchGoodReply(itemUrl(2)).empty());
  EXPECT_EQ(server_.connectionCount(), 1u);
}

// A spare connection opened ahead serves the next request that has to connect, so its handshake is
// not paid in series: beside the first connection to a host never reached before, at once to one
// reached before. One the server closed meanwhile is left for a fresh connect, and no page fails.
TEST_F(Reuse, ASpareConnectionServesTheNextRequestThatConnects) {
  const std::string host = "127.0.0.1";
  const int port = server_.port();
  pool::setIdleLimit(std::chrono::milliseconds(100));
  const auto nothingIdle = [] { return testing::eventually([] { return pool::idleCount() == 0; }); };

  pool::openSpare(host, port);
  EXPECT_EQ(pool::spareCount(), 0u);  // nothing known of the host yet
  ASSERT_FALSE(fetchGoodReply(itemUrl(0)).empty());
  EXPECT_EQ(pool::spareCount(), 1u);
  EXPECT_TRUE(testing::eventually([&] { return server_.connectionCount() == 2; }));
  ASSERT_TRUE(nothingIdle());
  ASSERT_FALSE(fetchGoodReply(itemUrl(1)).empty());
  EXPECT_EQ(server_.connectionCount(), 2u);  // the spare served it
  EXPECT_EQ(pool::spareCount(), 0u);

  pool::openSpare(host, port);
  EXPECT_EQ(pool::spareCount(), 1u);  // to the address the host was reached at
  pool::openSpare(host, port);
  EXPECT_EQ(pool::spareCount(), 1u);  // one is enough
  EXPECT_TRUE(testing::eventually([&] { return server_.connectionCount() == 3; }));

  // Closed by the server: every connection goes as the server ends.
  ASSERT_TRUE(nothingIdle());
  server_.stop();
  ASSERT_EQ(server_.start(port), port);
  server_.clearConnectionCount();
  ASSERT_FALSE(fetchGoodReply(itemUrl(2)).empty());
  EXPECT_EQ(server_.connectionCount(), 1u);
  EXPECT_EQ(pool::spareCount(), 0u);
  pool::setIdleLimit(std::chrono::seconds(pool::kIdleSeconds));
}

}  // namespace
}  // namespace luxi::web
