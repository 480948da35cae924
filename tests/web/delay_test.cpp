// The responsive delay and the responsive wait of the fetch: events keep flowing on the
// application's thread, and neither waits longer than asked because of them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <thread>

#include "servers.h"
#include "web/internet.h"
#include "web/timed_fetch.h"

namespace luxi::web {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::RawServer;

// A timer on the application's thread that counts its ticks, as the query animation would.
class Ticker {
 public:
  explicit Ticker(int period) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks; });
    timer_.start(period);
  }
  int ticks = 0;

 private:
  QTimer timer_;
};

TEST(ResponsiveDelay, BelowOneReturnsWithoutProcessingEvents) {
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  responsiveDelay(0);
  responsiveDelay(-5);
  EXPECT_FALSE(fired);
  responsiveDelay(20);
  EXPECT_TRUE(fired);
}

TEST(ResponsiveDelay, ProcessesEventsForTheWholeWait) {
  Ticker ticker(5);
  const auto start = Clock::now();
  responsiveDelay(200);
  EXPECT_GE(Clock::now() - start, milliseconds(200));
  EXPECT_GE(ticker.ticks, 2);
}

TEST(ResponsiveDelay, SleepsOffTheApplicationThread) {
  Clock::duration waited{};
  std::thread([&] {
    const auto start = Clock::now();
    responsiveDelay(50);
    waited = Clock::now() - start;
  }).join();
  EXPECT_GE(waited, milliseconds(50));
}

TEST(ResponsiveFetch, EventsFlowOnlyWhenAskedFor) {
  RawServer server([](int fd, const std::string&, const std::atomic<bool>&) {
    std::this_thread::sleep_for(milliseconds(300));
    testing::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npage");
  });
  Ticker ticker(5);
  FetchOptions o;
  o.timeLimitSeconds = 3;
  EXPECT_EQ(timedFetch(server.url("/"), o), "page");
  EXPECT_EQ(ticker.ticks, 0);  // the blocking wait leaves the events for later
  o.keepWindowResponsive = true;
  EXPECT_EQ(timedFetch(server.url("/"), o), "page");
  EXPECT_GE(ticker.ticks, 2);
}

TEST(ResponsiveFetch, StreamOfEventsDoesNotStretchTheLimit) {
  const auto handlesBefore = inet::openHandleCount();
  RawServer server([](int fd, const std::string&, const std::atomic<bool>& stopping) {
    RawServer::waitForPeerClose(fd, stopping);
  });
  Ticker ticker(5);
  FetchOptions o;
  o.timeLimitSeconds = 1;
  o.keepWindowResponsive = true;
  EXPECT_EQ(timedFetch(server.url("/"), o), "");
  EXPECT_GE(ticker.ticks, 2);
  EXPECT_TRUE(testing::eventually([&] {
    return detail::runningFetchWorkers() == 0 && inet::openHandleCount() == handlesBefore;
  }));
}

}  // namespace
}  // namespace luxi::web
