// The local marketplace's knobs: latency, failing and hanging shares, the block page, per-item
// rules, the request log, kept connections and their count; and the luxi-market program.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fetch.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::market {
namespace {

using testing::fetch;

// Returns a reference into the catalogue's items; n must be below the item count, because
// operator[] does no bounds check.
const Item& anItem(std::size_t n = 0) { return catalogue().items[n]; }

// Builds the item page target, so an item with id "123" gives "/item.htm?id=123".
std::string itemTarget(const Item& item) { return "/item.htm?id=" + item.id; }

// Each test gets a fresh Server; SetUp asserts that start returns a positive port, so a failed
// start ends the test before any fetch.
class MarketKnobs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server.start(), 0); }
  Server server;
};

// The clock spans the whole fetch, so the check only bounds it from below: a 300 ms latency knob
// must make the reply take at least 300 ms and still answer 200.
TEST_F(MarketKnobs, LatencyDelaysEveryReply) {
  Knobs k;
  k.latencyMs = 300;
  server.setKnobs(k);
  const auto start = std::chrono::steady_clock::now();
  const auto f = fetch(server.port(), itemTarget(anItem()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(f.status, 200);
}

// Each row gives a failure kind, whether the client gets any HTTP reply, and the status it sees;
// unanswered kinds report status 0. Several kinds still answer 200, so the kind is also read back
// from the request log.
TEST_F(MarketKnobs, FailuresTakeTheirKind) {
  struct Case {
    Failure kind;
    bool answered;
    int status;
  } cases[] = {
      {Failure::Close, false, 0},
      {Failure::Empty, true, 200},
      {Failure::ServerError, true, 500},
      {Failure::NotFound, true, 404},
      {Failure::Loop, true, 302},
      {Failure::Cut, false, 0},
      {Failure::Busy, true, 200},
      {Failure::Login, true, 200},
      {Failure::Verification, true, 200},
      {Failure::Unfinished, true, 200},
      {Failure::Nul, true, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(failureName(c.kind));
    Knobs k;
    // A share of 1 makes every request fail, so this single fetch's outcome rests on no random
    // draw.
    k.failShare = 1;
    k.failKind = c.kind;
    server.setKnobs(k);
    const auto f = fetch(server.port(), itemTarget(anItem()));
    EXPECT_EQ(f.answered, c.answered);
    EXPECT_EQ(f.status, c.status);
    if (c.kind == Failure::Empty) {
      EXPECT_TRUE(f.body.empty());
    }
    // back() is the log entry of the fetch just made; no other request reaches the server in
    // between.
    EXPECT_EQ(server.requests().back().failure, c.kind);
  }
  // Mixed draws one of the quick failures for each request, never a hang or the block page.
  Knobs k;
  k.failShare = 1;
  k.failKind = Failure::Mixed;
  server.setKnobs(k);
  std::set<Failure> seen;
  // Forty draws are expected to hit each of the six quick kinds at least once, and the set must
  // equal exactly those six, so a drawn Hang or any other kind fails the test.
  for (int i = 0; i < 40; ++i) {
    fetch(server.port(), itemTarget(anItem()));
    seen.insert(server.requests().back().failure);
  }
  EXPECT_EQ(seen, (std::set<Failure>{Failure::Close, Failure::Empty, Failure::ServerError, Failure::NotFound,
                                     Failure::Cut, Failure::Loop}));
  // Default Knobs restore normal serving; a full item page body is over 100000 bytes, so a failure
  // would show.
  server.setKnobs(Knobs{});
  EXPECT_GT(fetch(server.port(), itemTarget(anItem())).body.size(), 100000u);
}

TEST_F(MarketKnobs, FailShareIsRepeatableForTheSameSeed) {
  // setKnobs sits inside run, so the second call, after the restart, applies the same seed 42
  // again and must give the same failure vector.
  auto run = [&] {
    Knobs k;
    k.failShare = 0.5;
    k.seed = 42;
    server.setKnobs(k);
    std::vector<bool> failed;
    // Knobs leaves failKind at its default here; the log check below counts these unanswered
    // fetches as Failure::Close.
    for (int i = 0; i < 30; ++i) failed.push_back(!fetch(server.port(), "/desc/" + anItem().id + ".htm").answered);
    return failed;
  };
  const auto first = run();
  const auto failures = std::count(first.begin(), first.end(), true);
  // With share 0.5 over 30 requests, from 6 to 24 failures is expected; a count outside that means
  // the share is not applied.
  EXPECT_GT(failures, 5);
  EXPECT_LT(failures, 25);
  std::size_t logged = 0;
  // Every unanswered fetch must match exactly one Close entry in the log.
  for (const auto& r : server.requests()) logged += r.failure == Failure::Close;
  EXPECT_EQ(logged, static_cast<std::size_t>(failures));

  server.stop();
  ASSERT_GT(server.start(), 0);
  EXPECT_EQ(run(), first);
}

TEST_F(MarketKnobs, HangingRequestOutlastsTheClientAndFreesTheServer) {
  Knobs k;
  k.hangShare = 1;
  k.hangMs = 60000;
  server.setKnobs(k);
  // The fourth fetch argument, 300 ms, is far below hangMs 60000, so the client gives up
  // unanswered while the server still holds the request; the next fetch, answered 200, shows the
  // hang did not block other requests.
  EXPECT_FALSE(fetch(server.port(), itemTarget(anItem()), {}, 300).answered);
  EXPECT_EQ(server.requests().back().failure, Failure::Hang);

  server.setKnobs(Knobs{});
  EXPECT_EQ(fetch(server.port(), itemTarget(anItem())).status, 200);

  // A hang still going on when the server stops ends with it.
  server.setKnobs(k);
  // The client waits up to 30000 ms; the loop waits for the third Item request (hang, normal, this
  // one), so stop is called while this hang is running, and join then returns only if stop ended
  // it.
  std::thread client([&] { fetch(server.port(), itemTarget(anItem()), {}, 30000); });
  while (server.count(PageKind::Item) < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server.stop();
  client.join();
}

TEST_F(MarketKnobs, SharesCanBeKeptToOneKindOfRequest) {
  const Item* pictured = nullptr;
  // The loop keeps overwriting, so pictured ends as the last item with at least one picture.
  for (const Item& item : catalogue().items)
    if (item.pictures > 0) pictured = &item;
  ASSERT_NE(pictured, nullptr);
  for (const bool hang : {false, true}) {
    SCOPED_TRACE(hang ? "hang" : "fail");
    Knobs k;
    (hang ? k.hangShare : k.failShare) = 1;
    k.hangMs = 0;
    // sharesOnly limits the shares to picture requests: the item page still answers 200 while the
    // picture fetch fails as Hang or Close.
    k.sharesOnly = PageKind::Picture;
    server.setKnobs(k);
    EXPECT_EQ(fetch(server.port(), itemTarget(*pictured)).status, 200);
    EXPECT_FALSE(fetch(server.port(), pictureAddress(*pictured, 0, 400, server.hostPort())).answered);
    EXPECT_EQ(server.requests().back().failure, hang ? Failure::Hang : Failure::Close);
  }
}

TEST_F(MarketKnobs, BlockAllAnswersPagesWithTheBlockPage) {
  // The block page is searched for this sentence as GBK bytes.
  const std::string sentence = text::gbk("我们的系统检测到您所在的网络对淘宝网的访问请求过于频繁。");
  Knobs k;
  k.blockAll = true;
  server.setKnobs(k);
  EXPECT_TRUE(text::contains(fetch(server.port(), itemTarget(anItem())).body, sentence));
  EXPECT_TRUE(text::contains(fetch(server.port(), "/browse/shop_search.htm?q=a").body, sentence));
  const Item* pictured = nullptr;
  for (const Item& item : catalogue().items)
    if (item.pictures > 0) pictured = &item;
  ASSERT_NE(pictured, nullptr);
  // blockAll replaces pages only; a picture still comes back as image/jpeg.
  EXPECT_EQ(fetch(server.port(), pictureAddress(*pictured, 0, 400, server.hostPort())).contentType, "image/jpeg");
  server.setKnobs(Knobs{});
  EXPECT_FALSE(text::contains(fetch(server.port(), itemTarget(anItem())).body, sentence));
}

TEST_F(MarketKnobs, RulesFailChosenItemsAndPages) {
  const Item& x = anItem(1);
  const Item& y = anItem(2);
  // With count 2, x's first two item-page fetches close unanswered and the third answers; count -1
  // keeps every ItemInfo fetch of y empty. Rules match both kind and id, so x's item info and y's
  // item page are untouched.
  server.addRule({PageKind::Item, x.id, 2, Failure::Close});
  server.addRule({PageKind::ItemInfo, y.id, -1, Failure::Empty});
  std::vector<bool> answered;
  for (int i = 0; i < 3; ++i) answered.push_back(fetch(server.port(), itemTarget(x)).answered);
  EXPECT_EQ(answered, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(fetch(server.port(), itemInfoAddress(x, server.hostPort())).answered);
  EXPECT_EQ(fetch(server.port(), itemTarget(y)).status, 200);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(fetch(server.port(), itemInfoAddress(y, server.hostPort())).body.empty());
  // count includes failed requests: all three item fetches of x are counted.
  EXPECT_EQ(server.count(PageKind::Item, x.id), 3u);
  EXPECT_EQ(server.count(PageKind::ItemInfo, y.id), 3u);

  // Dropping the -1 rule gives y's item info its body again.
  server.clearRules();
  EXPECT_FALSE(fetch(server.port(), itemInfoAddress(y, server.hostPort())).body.empty());
}

TEST_F(MarketKnobs, RequestLogKeepsTargetsKindsAndHeaders) {
  const Item& item = anItem(5);
  // cookiesSet counts cookies set by the reply: the item page and shop search set 2, the
  // description none.
  EXPECT_EQ(fetch(server.port(), itemTarget(item), {{"Cookie", "1"}, {"Accept-Language", "zh-cn"}}).cookiesSet, 2u);
  EXPECT_EQ(fetch(server.port(), descriptionAddress(item, server.hostPort())).cookiesSet, 0u);
  EXPECT_EQ(fetch(server.port(), "/browse/shop_search.htm?q=%B5%EA").cookiesSet, 2u);
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].target, itemTarget(item));
  EXPECT_EQ(log[0].kind, PageKind::Item);
  EXPECT_EQ(log[0].itemId, item.id);
  // Header lookup ignores case, so "cookie" finds the Cookie header sent; a header never sent
  // reads as "".
  EXPECT_EQ(log[0].header("cookie"), "1");
  EXPECT_EQ(log[0].header("Accept-Language"), "zh-cn");
  EXPECT_EQ(log[1].kind, PageKind::Description);
  EXPECT_EQ(log[1].itemId, item.id);
  EXPECT_EQ(log[1].header("Cookie"), "");
  // The log keeps the target as sent, percent-encoding and all.
  EXPECT_EQ(log[2].target, "/browse/shop_search.htm?q=%B5%EA");
  EXPECT_EQ(log[2].kind, PageKind::ShopSearch);
  // PageKind::Any counts all three logged requests.
  EXPECT_EQ(server.count(PageKind::Any), 3u);
  server.clearRequests();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(MarketKnobs, KnobsChangeWhileRequestsRun) {
  std::vector<std::thread> clients;
  // Four threads each fetch ten description pages while the main thread swaps knobs and adds
  // rules; all 40 requests must be counted, none lost or doubled.
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) fetch(server.port(), "/desc/" + anItem(static_cast<std::size_t>(t)).id + ".htm");
    });
  for (int i = 0; i < 20; ++i) {
    Knobs k;
    // i=0 gives share 0 with ServerError, i=1 share 0.5 with Empty, i=3 share 0.5 with
    // ServerError.
    k.failShare = i % 2 ? 0.5 : 0;
    k.failKind = i % 3 ? Failure::Empty : Failure::ServerError;
    server.setKnobs(k);
    server.addRule({PageKind::Description, anItem(0).id, 1, Failure::Close});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(server.count(PageKind::Description), 40u);
}

// An address's n-th request fails or not whatever came between: a picture retried alone at the
// end of a run does not take the same stretch of draws in every run.
TEST_F(MarketKnobs, FailShareOfAnAddressDoesNotHangOnOtherRequests) {
  const std::string one = "/desc/" + anItem(0).id + ".htm", other = "/desc/" + anItem(1).id + ".htm";
  // Each run restarts the server at its end. With 0, 1 or 2 other fetches between each fetch of
  // one, its failure pattern must stay the same, so draws follow the address and its request
  // count, not one shared sequence.
  auto run = [&](int othersBetween) {
    Knobs k;
    k.failShare = 0.5;
    k.failKind = Failure::Empty;
    k.seed = 42;
    server.setKnobs(k);
    std::vector<bool> failed;
    for (int i = 0; i < 30; ++i) {
      failed.push_back(fetch(server.port(), one).body.empty());
      for (int j = 0; j < othersBetween; ++j) fetch(server.port(), other);
    }
    server.stop();
    EXPECT_GT(server.start(), 0);
    return failed;
  };
  const auto alone = run(0);
  EXPECT_GT(std::count(alone.begin(), alone.end(), true), 5);
  EXPECT_LT(std::count(alone.begin(), alone.end(), true), 25);
  EXPECT_EQ(run(1), alone);
  EXPECT_EQ(run(2), alone);
}

TEST_F(MarketKnobs, StartsOnlyOnceAndAgainAfterStop) {
  // start on a running server returns -1, as does another Server asking for the same port; a
  // second stop must do no harm, and the restart serves "/".
  EXPECT_EQ(server.start(), -1);
  Server other;
  EXPECT_EQ(other.start(server.port()), -1);  // the port is taken
  server.stop();
  server.stop();
  const int port = server.start();
  ASSERT_GT(port, 0);
  EXPECT_EQ(fetch(port, "/").status, 200);
}

// The program prints its port first, serves the shops and ends on SIGTERM.
// A client that keeps its connection between requests, as a browser does.
struct KeptClient {
  // The read timeout is 5 s and 0 µs; keep-alive makes requests share one connection.
  explicit KeptClient(int port) : client("127.0.0.1", port) {
    client.set_keep_alive(true);
    client.set_read_timeout(5, 0);
  }
  // Returns 0 when no response came, for example when the server closed the connection without
  // replying.
  int get(const std::string& target) {
    const auto res = client.Get(target);
    return res ? res->status : 0;
  }
  httplib::Client client;
};

TEST_F(MarketKnobs, ConnectionsAreKeptAliveCountedAndClosedWhenIdle) {
  KeptClient kept(server.port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kept.get(itemTarget(anItem(i))), 200);
  // count() with no arguments counts all requests; three gets on one kept connection give a
  // connection count of 1.
  EXPECT_EQ(server.count(), 3u);
  EXPECT_EQ(server.connectionCount(), 1u);

  // Closed between requests, the next request comes on a new connection.
  server.closeIdleConnections();
  // The sleep lets the client see the server-side close, so the next get reconnects and the count
  // becomes 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(kept.get(itemTarget(anItem())), 200);
  EXPECT_EQ(server.connectionCount(), 2u);

  // A close failure closes the kept connection after reading the request.
  Knobs k;
  k.failShare = 1;
  k.failKind = Failure::Close;
  server.setKnobs(k);
  // The server reads the request and closes without replying, so get returns 0; the next get
  // reconnects, which makes 3.
  EXPECT_EQ(kept.get(itemTarget(anItem())), 0);
  server.setKnobs({});
  EXPECT_EQ(kept.get(itemTarget(anItem())), 200);
  EXPECT_EQ(server.connectionCount(), 3u);

  // Only the counter is zeroed; the connection stays as it is.
  server.clearConnectionCount();
  EXPECT_EQ(server.connectionCount(), 0u);

  // Without keep-alive every request has a connection of its own.
  server.stop();
  // The second start argument, false, turns keep-alive off, so each of the three gets opens its
  // own connection.
  ASSERT_GT(server.start(0, false), 0);
  KeptClient single(server.port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(single.get(itemTarget(anItem(i))), 200);
  EXPECT_EQ(server.connectionCount(), 3u);
}

TEST_F(MarketKnobs, HandshakeHoldsBackTheFirstReplyOfAConnection) {
  Knobs k;
  // The handshake delays only a connection's first reply: the second get on the same connection
  // must take under 1000 ms.
  k.handshakeMs = 1000;
  server.setKnobs(k);
  KeptClient kept(server.port());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kept.get(itemTarget(anItem())), 200);
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(kept.get(itemTarget(anItem())), 200);
  const auto t2 = std::chrono::steady_clock::now();
  EXPECT_GE(t1 - t0, std::chrono::milliseconds(1000));
  EXPECT_LT(t2 - t1, std::chrono::milliseconds(1000));
  EXPECT_EQ(server.connectionCount(), 1u);

  // The handshake runs from the connect: a connection opened early and used later waits for the
  // rest of it only.
  k.handshakeMs = 2000;
  server.setKnobs(k);
  // A raw socket separates the connect from the request: 1500 of the 2000 ms pass before sending,
  // so the first byte must arrive within 1500 ms of the send. Connection: close lets the server
  // end the connection after replying.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string request = "GET " + itemTarget(anItem()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char first = 0;
  EXPECT_EQ(::recv(fd, &first, 1, 0), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1500));
  ::close(fd);
}

TEST(MarketProgram, PrintsItsPortAndEndsOnTerm) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // The child runs the program with stdout on the pipe and stderr on /dev/null; port 0 lets it
  // pick a port, which it prints first as "port N".
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execl(LUXI_MARKET_PROGRAM, "luxi-market", "--port", "0", "--latency", "1", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit skips exit handlers and buffers inherited from the test
    // process.
    _exit(127);
  }
  // The parent closes the write end, so fgets sees end of file if the child exits without
  // printing.
  close(out[1]);
  FILE* stream = fdopen(out[0], "r");
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
  int port = 0;
  ASSERT_EQ(std::sscanf(line, "port %d", &port), 1);
  // The query is percent-encoded bytes; the results must include shop 3's name.
  const auto f = fetch(port, "/browse/shop_search.htm?q=" + std::string("%C0%CF%BD%D6"));
  EXPECT_TRUE(text::contains(f.body, catalogue().shops[3].name));
  // After SIGTERM the program prints "connections 1" for the single fetch's connection and must
  // exit normally with status 0.
  kill(pid, SIGTERM);
  // At its end it tells the connections it accepted: the fetch's one.
  ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "connections 1\n");
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fclose(stream);
}

}  // namespace
}  // namespace luxi::market
