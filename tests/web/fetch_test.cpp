// The timed page fetch against loopback servers: what goes over the wire, what comes back, and what
// is left behind when a server misbehaves.

#include <gtest/gtest.h>

#include <cstdlib>

#include "fetch_fixture.h"
#include "servers.h"
#include "web/cookie_store.h"
#include "web/internet.h"
#include "web/timed_fetch.h"

namespace luxi::web {
namespace {

using namespace std::string_literals;
using testing::fetchGoodReply;
using testing::HttpServer;
using testing::RawServer;

// The Accept line sent with every request that has no extra headers; the tests compare requests
// byte for byte against it.
const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

// A whole four-byte reply that closes the connection, so each fetch ends as soon as the body is
// read.
void answerPage(int fd, const std::string&, const std::atomic<bool>&) {
  testing::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npage");
}

using Fetch = testing::FetchTest;

// The request must match exactly: the method and the path with its query, Host with the port, the
// fixed User-Agent and Accept lines, and a Referer equal to the requested address. Accept-Language
// and the blank line end it. No Cookie line appears, since the fixture gives each test an empty
// store.
TEST_F(Fetch, GetSendsExactlyTheEngineHeaders) {
  RawServer server(answerPage);
  EXPECT_EQ(timedFetch(server.url("/list.htm?page=2")), "page");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "GET /list.htm?page=2 HTTP/1.1\r\n"
            "Host: " + host + "\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n" +
                kAccept + "Referer: http://" + host + "/list.htm?page=2\r\nAccept-Language: zh-cn\r\n\r\n");
}

// The method goes out as given, in lower case. The extra headers follow User-Agent, and the
// default Accept line is then left out. A body adds the form Content-Type and its Content-Length:
// 7 for "a=1&b=2".
TEST_F(Fetch, PostInLowerCaseWithBodyAndExtraHeaders) {
  RawServer server(answerPage);
  FetchOptions o;
  o.method = "post";
  o.requestBody = "a=1&b=2";
  o.extraHeaders = "accept: text/html\r\nX-Test: yes\r\n";
  EXPECT_EQ(timedFetch(server.url("/form"), o), "page");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "post /form HTTP/1.1\r\n"
            "Host: " + host + "\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
            "accept: text/html\r\nX-Test: yes\r\n"
            "Referer: http://" + host + "/form\r\nAccept-Language: zh-cn\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2");
}

// An empty body sends no Content- line at all, and the request ends with its blank line.
TEST_F(Fetch, PostWithAnEmptyBodySendsNoContentLines) {
  RawServer server(answerPage);
  FetchOptions o;
  o.method = "POST";
  o.requestBody = "";
  EXPECT_EQ(timedFetch(server.url("/form"), o), "page");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(request.rfind("POST /form HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_EQ(request.find("Content-"), std::string::npos) << request;
  EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");
}

// PUT is refused before any connection is made: the result is empty and the server counts no
// connection.
TEST_F(Fetch, UnknownMethodSendsNothing) {
  RawServer server(answerPage);
  FetchOptions o;
  o.method = "PUT";
  EXPECT_EQ(timedFetch(server.url("/x"), o), "");
  EXPECT_EQ(server.connections(), 0);
}

// timedFetch returns the body whatever the status, here the 404 page. returnedHeaders gets the
// whole block, from the status line to the blank line. Bytes with zeros and high values come back
// unchanged.
TEST_F(Fetch, ErrorPageIsTheReplyAndBytesComeBackUnchanged) {
  HttpServer server;
  server->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/html");
  });
  const std::string picture = "\x89PNG\r\n\x1a\n\0\0\xff\xd8"s + std::string(5000, '\xb5');
  server->Get("/picture", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(picture, "image/jpeg");
  });
  std::string headers;
  FetchOptions o;
  o.returnedHeaders = &headers;
  EXPECT_EQ(timedFetch(server.url("/missing"), o), "not here");
  EXPECT_EQ(headers.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << headers;
  EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
  EXPECT_EQ(timedFetch(server.url("/picture")), picture);
}

// Features that take a reply as the page they asked for get it only when it came whole with a
// final 2xx status; everything else is a failed download.
TEST_F(Fetch, GoodReplyIsWholeWithA2xxStatus) {
  HttpServer server;
  // Registers a GET route with the given status, an optional Location and a body naming the path,
  // so each case can tell which reply was returned.
  const auto answer = [&](const std::string& path, int status, const std::string& location = {}) {
    server->Get(path, [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!location.empty()) res.set_header("Location", location);
      res.set_content("body of " + path, "text/html");
    });
  };
  answer("/ok", 200);
  answer("/accepted", 202);
  answer("/missing", 404);
  answer("/broken", 500);
  answer("/moved", 302, "/ok");
  answer("/loop", 302, "/loop");
  answer("/away", 302, "ftp://127.0.0.1/x");
  // A 200 with no content at all, which must still count as good.
  server->Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  // Announces 1000 bytes and sends 100, so the reply never arrives whole.
  RawServer cut([](int fd, const std::string&, const std::atomic<bool>&) {
    testing::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x'));
  });
  struct Case {
    std::string url;
    bool good;
    std::string body;
  } cases[] = {
      {server.url("/ok"), true, "body of /ok"},
      {server.url("/accepted"), true, "body of /accepted"},
      {server.url("/moved"), true, "body of /ok"},  // the redirect followed: the final reply counts
      {server.url("/empty"), true, ""},  // good, and as empty as a failure: the caller decides
      {server.url("/missing"), false, ""},
      {server.url("/broken"), false, ""},
      {server.url("/loop"), false, ""},  // redirected until the layer gives up: a redirect reply
      {server.url("/away"), false, ""},  // a redirect not followed
      {cut.url("/"), false, ""},
  };
  // The headers start as "kept": fetchGoodReply writes the caller's headers only on a 2xx, so each
  // failed case must leave them untouched. The cookie text "1" keeps the store from being sent or
  // written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string headers = "kept";
    FetchOptions o;
    o.cookieText = "1";
    o.returnedHeaders = &headers;
    EXPECT_EQ(fetchGoodReply(c.url, o), c.body);
    if (!c.good)
      EXPECT_EQ(headers, "kept");
    else
      EXPECT_EQ(headers.rfind("HTTP/1.1 2", 0), 0u) << headers;
  }
  // With no outputs given, fetchGoodReply still reads the status through headers of its own.
  EXPECT_EQ(fetchGoodReply(server.url("/ok")), "body of /ok");  // no outputs asked for
}

// Only a status line at the very start counts. After the version and a space there must be exactly
// three digits, followed by a space, a line end or the end of the text. Anything else gives 0.
TEST(ReplyStatus, ReadsTheStatusLine) {
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", 200},
      {"HTTP/1.0 404 Not Found\r\n\r\n", 404},
      {"HTTP/2 500\r\n\r\n", 500},
      {"HTTP/1.1 204", 204},
      {"", 0},
      {"Server: x\r\nHTTP/1.1 200 OK\r\n", 0},
      {"HTTP/1.1 20 OK\r\n", 0},
      {"HTTP/1.1 2000 OK\r\n", 0},
      {"HTTP/1.1 2x0 OK\r\n", 0},
      {"HTTP/1.1\r\n200 OK\r\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(replyStatus(c.headers), c.status) << c.headers;
}

// returnedCookies is replaced, not appended to, so "old" is gone, and it holds only a=1. The
// empty-valued b and the c without a path are left out, though the header block still shows both
// lines.
TEST_F(Fetch, ReturnedCookiesFollowTheCollectingRule) {
  HttpServer server;
  server->Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "a=1; path=/");
    res.set_header("Set-Cookie", "b=; path=/");
    res.set_header("Set-Cookie", "c=3");
    res.set_content("ok", "text/plain");
  });
  std::string cookies = "old";
  std::string headers;
  FetchOptions o;
  o.returnedCookies = &cookies;
  o.returnedHeaders = &headers;
  EXPECT_EQ(timedFetch(server.url("/set"), o), "ok");
  EXPECT_EQ(cookies, "a=1");
  EXPECT_NE(headers.find("\r\nSet-Cookie: b=; path=/\r\nSet-Cookie: c=3\r\n"), std::string::npos) << headers;
}

// The fetch to the closed port fails, and both outputs keep what the caller put in them.
TEST_F(Fetch, OutputsKeepTheirValuesOnFailure) {
  std::string cookies = "kept cookies";
  std::string headers = "kept headers";
  FetchOptions o;
  o.returnedCookies = &cookies;
  o.returnedHeaders = &headers;
  o.timeLimitSeconds = 3;
  EXPECT_EQ(timedFetch("http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/", o), "");
  EXPECT_EQ(cookies, "kept cookies");
  EXPECT_EQ(headers, "kept headers");
}

// The header block here is over 2048 bytes because of a 3000-byte value. It comes back whole, and
// the Set-Cookie after the long line still reaches returnedCookies.
TEST_F(Fetch, HeaderBlockLongerThan2048BytesComesBackWhole) {
  const std::string longValue(3000, 'v');
  RawServer server([&](int fd, const std::string&, const std::atomic<bool>&) {
    testing::sendAll(fd, "HTTP/1.1 200 OK\r\nX-Long: " + longValue +
                             "\r\nSet-Cookie: late=1; path=/\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  std::string cookies;
  std::string headers;
  FetchOptions o;
  o.returnedCookies = &cookies;
  o.returnedHeaders = &headers;
  EXPECT_EQ(timedFetch(server.url("/"), o), "ok");
  EXPECT_EQ(cookies, "late=1");
  EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nX-Long: " + longValue +
                         "\r\nSet-Cookie: late=1; path=/\r\nContent-Length: 2\r\nConnection: close\r\n\r\n");
}

// /from redirects both GET and POST to /to, which echoes the method and the Cookie it received.
// Each /away-n redirects to an address outside the web.
TEST_F(Fetch, RedirectsAreFollowedToWebAddressesOnly) {
  HttpServer server;
  server->Get("/from", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/to");
    res.set_header("Set-Cookie", "hop=1; path=/");
  });
  server->Post("/from", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/to");
  });
  server->Get("/to", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("arrived " + req.method + " " + req.get_header_value("Cookie"), "text/plain");
  });
  const std::vector<std::string> elsewhere = {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"};
  for (std::size_t i = 0; i < elsewhere.size(); ++i) {
    server->Get("/away-" + std::to_string(i), [target = elsewhere[i]](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", target);
      res.set_content("moved", "text/html");
    });
  }
  // The cookie set on the way is stored and sent to the redirect's target.
  EXPECT_EQ(timedFetch(server.url("/from")), "arrived GET hop=1");
  // A POST redirected by a 302 arrives as a GET, and the cookie text "1" is the Cookie the target
  // sees.
  FetchOptions post;
  post.method = "POST";
  post.requestBody = "a=1";
  post.cookieText = "1";
  EXPECT_EQ(timedFetch(server.url("/from"), post), "arrived GET 1");
  // None of the file, ftp or gopher targets is followed, so the body is the redirect's own
  // "moved".
  for (std::size_t i = 0; i < elsewhere.size(); ++i) {
    SCOPED_TRACE(elsewhere[i]);
    // Not followed: the redirect reply itself is the reply.
    EXPECT_EQ(timedFetch(server.url("/away-" + std::to_string(i))), "moved");
  }
}

// The length the final reply announces, which the engine makes room for: not a redirect's on the
// way, and none for a reply that announces none.
TEST_F(Fetch, TheAnnouncedLengthIsTheFinalReplys) {
  HttpServer server;
  server->Get("/from", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/to");
    res.set_content("moved elsewhere", "text/html");
  });
  server->Get("/to", [](const httplib::Request&, httplib::Response& res) { res.set_content("arrived", "text/plain"); });
  // A chunked reply announces no length at all.
  server->Get("/chunks", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
      sink.write("some", 4);
      sink.done();
      return true;
    });
  });
  // Opens the three inet handles by hand and reads the announced length before sending, where it
  // must be 0, and again after. The handles are closed in the reverse order of their opening. The
  // result is -1 if sending failed or a length was known too early. For /from the 7 is the length
  // of "arrived", the final reply, not the 15 bytes of the redirect's body.
  const auto announced = [&](const std::string& path) {
    const inet::Handle internet = inet::internetOpen("test", inet::Access::direct, std::nullopt);
    const inet::Handle connection = inet::internetConnect(internet, "127.0.0.1", server.port(), {}, {});
    const inet::Handle request = inet::httpOpenRequest(connection, {}, path, "HTTP/1.1", inet::kFlagReload);
    const std::size_t before = inet::httpQueryContentLength(request);
    const bool sent = inet::httpSendRequest(request, {}, {});
    const std::size_t length = inet::httpQueryContentLength(request);
    for (const inet::Handle h : {request, connection, internet}) inet::internetCloseHandle(h);
    return sent && before == 0 ? static_cast<long>(length) : -1L;
  };
  EXPECT_EQ(announced("/to"), 7);
  EXPECT_EQ(announced("/from"), 7);
  EXPECT_EQ(announced("/chunks"), 0);
}

// The server reads the request and waits until the client closes, and peerClosed records that it
// did. At the one-second limit the fetch returns empty, leaves the headers untouched, and closes
// the connection.
TEST_F(Fetch, ServerThatNeverAnswersIsAbandonedAtTheLimit) {
  std::atomic<bool> peerClosed{false};
  RawServer server([&](int fd, const std::string&, const std::atomic<bool>& stopping) {
    peerClosed = RawServer::waitForPeerClose(fd, stopping);
  });
  FetchOptions o;
  o.timeLimitSeconds = 1;
  std::string headers = "kept";
  o.returnedHeaders = &headers;
  EXPECT_EQ(timedFetch(server.url("/slow"), o), "");
  EXPECT_EQ(headers, "kept");
  // The transfer is aborted: the connection goes away, the worker ends, its handles are closed.
  EXPECT_TRUE(testing::eventually([&] { return peerClosed.load(); }));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Content-Length 1000 with only 100 bytes sent is a failure, with an empty result.
TEST_F(Fetch, BodyCutShortIsAFailure) {
  RawServer cut([](int fd, const std::string&, const std::atomic<bool>&) {
    testing::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x'));
  });
  EXPECT_EQ(timedFetch(cut.url("/")), "");

  // A length no machine could hold is a cut reply like any other, not a crash.
  RawServer lying([](int fd, const std::string&, const std::atomic<bool>&) {
    testing::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999\r\n\r\n" + std::string(100, 'x'));
  });
  EXPECT_EQ(timedFetch(lying.url("/")), "");

  // Without a length, the end of the connection is the end of the body.
  RawServer whole([](int fd, const std::string&, const std::atomic<bool>&) {
    testing::sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(100, 'x'));
  });
  EXPECT_EQ(timedFetch(whole.url("/")), std::string(100, 'x'));
}

// setBodyLimit caps the body: exactly 10000 bytes come back whole, and one byte more gives an
// empty result. The limit stays set for later fetches, so it is put back to kDefaultBodyLimit
// before the 300000-byte check.
TEST_F(Fetch, OversizedBodyIsCutOffAndFails) {
  HttpServer server;
  server->Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 'z'), "application/octet-stream");
  });
  setBodyLimit(10000);
  EXPECT_EQ(timedFetch(server.url("/size/10000")).size(), 10000u);
  EXPECT_EQ(timedFetch(server.url("/size/10001")), "");
  setBodyLimit(kDefaultBodyLimit);
  EXPECT_EQ(timedFetch(server.url("/size/300000")).size(), 300000u);
}

// The fetch to testing::closedPort() fails with an empty result, well within the 3-second limit.
TEST_F(Fetch, UnreachablePortGivesAnEmptyResult) {
  FetchOptions o;
  o.timeLimitSeconds = 3;
  EXPECT_EQ(timedFetch("http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/x", o), "");
}

// Through a proxy, the request line carries the whole address, host included. Only the proxy is
// contacted, so the .invalid host need not be reachable.
TEST_F(Fetch, ProxyGetsTheWholeAddress) {
  RawServer proxy(answerPage);
  FetchOptions o;
  o.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_EQ(timedFetch("http://shop.example.invalid/list.htm", o), "page");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].rfind("GET http://shop.example.invalid/list.htm HTTP/1.1\r\n", 0), 0u)
      << proxy.requests()[0];
}

// A request without Authorization gets a 401 challenge. With a user name and password the fetch
// answers it, and the server echoes the Authorization it got. A name and password of spaces count
// as blank, so no answer is sent and the 401 page is the reply.
TEST_F(Fetch, CredentialsAnswerTheServersChallenge) {
  HttpServer server;
  server->Get("/private", [](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Authorization")) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"shop\"");
      res.set_content("denied", "text/plain");
      return;
    }
    res.set_content(req.get_header_value("Authorization"), "text/plain");
  });
  FetchOptions o;
  o.userName = "u";
  o.password = "p";
  EXPECT_EQ(timedFetch(server.url("/private"), o), "Basic dTpw");
  o.userName = "   ";  // blank: no credentials
  o.password = " ";
  EXPECT_EQ(timedFetch(server.url("/private"), o), "denied");
}

// 48 fetches run over six threads, each checked against its own numbered body. Each reply sets a
// lasting cookie with a path of its own, so the store must end with 48 entries, one per path; any
// write lost between threads would show as fewer.
TEST_F(Fetch, ManyFetchesAtOnceFromSeveralThreads) {
  HttpServer server;
  server->Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::string n = req.matches[1];
    res.set_header("Set-Cookie", "n" + n + "=" + n + "; Max-Age=600; path=/n/" + n);
    res.set_content("item-" + n + std::string(5000, 'x'), "text/html");
  });
  constexpr int kThreads = 6;
  constexpr int kEach = 8;
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string n = std::to_string(t * kEach + i);
        FetchOptions o;
        o.timeLimitSeconds = 3;
        if (timedFetch(server.url("/n/" + n), o) == "item-" + n + std::string(5000, 'x')) ++right;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(right.load(), kThreads * kEach);
  EXPECT_EQ(listCookieEntries().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace luxi::web
