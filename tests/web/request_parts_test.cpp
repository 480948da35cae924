// URL routines, markers, records, header composition and cookie collecting: the pure parts of the
// request engine.

#include <gtest/gtest.h>

#include <cstdlib>

#include "web/marketplace.h"
#include "web/request_engine.h"
#include "web/timed_fetch.h"

namespace luxi::web {
namespace {

using namespace std::string_literals;

TEST(UrlRoutines, EdgeTable) {
  struct Case {
    const char* url;
    const char* host;
    const char* hostWithPort;
    int port;
    const char* path;
  } cases[] = {
      {"http://host:81/list.htm?page=2", "host", "host:81", 81, "/list.htm?page=2"},
      {"Host/x", "host", "host", 80, "/x"},
      {"http://host", "host", "host", 80, "/"},
      {"http://host/", "host", "host", 80, "/"},
      {"http://Item.Taobao.COM:8080/item.htm?id=1&x=/y", "item.taobao.com", "item.taobao.com:8080", 8080,
       "/item.htm?id=1&x=/y"},
      // Only the lower-case scheme is known: the authority becomes "HTTP:".
      {"HTTP://host/x", "http", "http:", 0, "//host/x"},
      {"http://h:abc/x", "h", "h:abc", 0, "/x"},
      {"http://h:99999/x", "h", "h:99999", 99999, "/x"},  // refused when connecting
      // A one-letter host that also occurs in the scheme: the path still starts after the host.
      {"http://t/list", "t", "t", 80, "/list"},
      {"", "", "", 80, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(urlHost(c.url, false), c.host);
    EXPECT_EQ(urlHost(c.url, true), c.hostWithPort);
    EXPECT_EQ(urlPort(c.url), c.port);
    EXPECT_EQ(urlObjectPath(c.url), c.path);
  }
}

TEST(TextBetween, EdgeTable) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
    const char* expected;
  } cases[] = {
      {"Set-Cookie: a=1; path=/", "=", ";", "1"},
      {"Set-Cookie: a=1; path=/", "Set-Cookie:", ";", " a=1"},
      {"a=1;b=2;", "=", ";", "1"},     // first start marker, first end marker after it
      {"Set-Cookie: c=3", "=", ";", ""},  // no end marker
      {"Set-Cookie: b=; path=/", "=", ";", ""},
      {"no markers", "=", ";", ""},
      {"x;y=", "=", ";", ""},  // the end marker before the start marker does not count
      {"", "=", ";", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textBetween(c.text, c.start, c.end), c.expected);
  }
}

TEST(CollectCookies, EdgeTable) {
  struct Case {
    std::string headers;
    std::string expected;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=; path=/\r\nSet-Cookie: c=3\r\n\r\n", "a=1"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2; path=/\r\n\r\n", "a=1; b=2"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie:   spaced=v  ; path=/\r\n\r\n", "spaced=v"},
      {"HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\n\r\n", ""},  // the name is matched exactly
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(collectCookies(c.headers), c.expected);
  }
}

TEST(HeaderComposition, AddsWhatTheExtraHeadersLack) {
  const std::string accept =
      "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
      "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
  const std::string url = "http://h/p?q=1";
  EXPECT_EQ(composeHeaderText(url, ""), accept + "Referer: http://h/p?q=1\r\nAccept-Language: zh-cn\r\n");
  EXPECT_EQ(composeHeaderText(url, "accept: text/html\r\nX-A: 1\r\n"),
            "accept: text/html\r\nX-A: 1\r\nReferer: http://h/p?q=1\r\nAccept-Language: zh-cn\r\n");
  EXPECT_EQ(composeHeaderText(url, "REFERER: http://r/\r\naccept-language: en\r\n"),
            "REFERER: http://r/\r\naccept-language: en\r\n" + accept);
}

TEST(HeaderComposition, PostLines) {
  EXPECT_EQ(withPostHeaders("X: 1\r\n", "a=1&b=2"),
            "X: 1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n");
  EXPECT_EQ(withPostHeaders("content-type: text/plain\r\n", "abc"),
            "content-type: text/plain\r\nContent-Length: 3\r\n");
  // Content-Length is appended even when the extra headers carry one.
  EXPECT_EQ(withPostHeaders("Content-Length: 99\r\n", "abc"),
            "Content-Length: 99\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n");
  EXPECT_EQ(withPostHeaders("X: 1\r\n", ""), "X: 1\r\n");
}

std::string le(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}

TEST(Records, RequestLayout) {
  RequestRecord r;
  r.url = "http://h/";
  r.method = "post";
  r.requestBody = "a=1";
  r.cookieText = "1";
  r.cookiesWanted = true;
  r.proxy = "";
  r.extraHeaders = "X: y\r\n";
  r.userName = "u";
  r.password = "pw";
  r.headersWanted = false;
  r.storeReplyCookies = true;
  r.addressRule = 2;
  const std::string expected = le(1) + le(9) + "http://h/" + le(4) + "post" + le(3) + "a=1" + le(1) + "1" + le(1) +
                               le(0) + le(6) + "X: y\r\n" + le(1) + "u" + le(2) + "pw" + le(0) + le(1) + le(2);
  EXPECT_EQ(encodeRequestRecord(r), expected);
  const auto back = decodeRequestRecord(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(encodeRequestRecord(*back), expected);
  EXPECT_FALSE(decodeRequestRecord(expected.substr(0, expected.size() - 1)));
}

TEST(Records, ResultLayoutKeepsZeroBytesInTheBody) {
  ResultRecord r;
  r.ok = true;
  r.headers = "H";
  r.cookies = "";
  r.body = "a\0b"s;
  r.requestHandle = 7;
  r.connectionHandle = 0x01020304;
  r.internetHandle = 5;
  const std::string expected = le(1) + le(1) + "H" + le(0) + le(3) + "a\0b"s + le(7) + le(0x01020304) + le(5);
  EXPECT_EQ(encodeResultRecord(r), expected);
  const auto back = decodeResultRecord(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->body, "a\0b"s);
  EXPECT_EQ(back->connectionHandle, 0x01020304u);
  // The starting record: ok 0, empty texts, no handles.
  EXPECT_EQ(encodeResultRecord({}), le(0) + le(0) + le(0) + le(0) + le(0) + le(0) + le(0));
  // A byte count running past the end is no record.
  EXPECT_FALSE(decodeResultRecord(le(1) + le(50) + "short"));
}

TEST(Records, TextsEndAtTheirFirstZeroByte) {
  RequestRecord r;
  r.url = "http://h/\0tail"s;
  EXPECT_EQ(decodeRequestRecord(encodeRequestRecord(r))->url, "http://h/");
}

TEST(FetchArguments, OmittedAndGiven) {
  EXPECT_EQ(detail::timeLimitSeconds(std::nullopt), 90);
  EXPECT_EQ(detail::timeLimitSeconds(0), 90);
  EXPECT_EQ(detail::timeLimitSeconds(5), 5);
  EXPECT_EQ(detail::timeLimitSeconds(-3), 90);  // a negative limit would never end

  const RequestRecord omitted = detail::requestRecordFor("http://h/", {});
  EXPECT_EQ(encodeRequestRecord(omitted), le(1) + le(9) + "http://h/" + std::string(4 * 11, '\0'));

  std::string cookies;
  std::string headers;
  FetchOptions o;
  o.method = "POST";
  o.requestBody = "b";
  o.cookieText = "1";
  o.returnedCookies = &cookies;
  o.proxy = "p:1";
  o.extraHeaders = "X: 1\r\n";
  o.userName = "u";
  o.password = "w";
  o.returnedHeaders = &headers;
  o.storeReplyCookies = true;
  o.addressRule = AddressRule::picture;
  const RequestRecord given = detail::requestRecordFor("http://h/", o);
  EXPECT_EQ(given.method, "POST");
  EXPECT_EQ(given.requestBody, "b");
  EXPECT_EQ(given.cookieText, "1");
  EXPECT_TRUE(given.cookiesWanted);
  EXPECT_EQ(given.proxy, "p:1");
  EXPECT_EQ(given.extraHeaders, "X: 1\r\n");
  EXPECT_EQ(given.userName, "u");
  EXPECT_EQ(given.password, "w");
  EXPECT_TRUE(given.headersWanted);
  EXPECT_TRUE(given.storeReplyCookies);
  EXPECT_EQ(given.addressRule, static_cast<std::int32_t>(AddressRule::picture));
}

TEST(Marketplace, ProductionHostsAndOverride) {
  ::unsetenv("LUXI_MARKETPLACE");
  EXPECT_EQ(marketplace::shopSearchHost(), "shopsearch.taobao.com");
  EXPECT_EQ(marketplace::itemPageHost(), "item.taobao.com");
  EXPECT_EQ(marketplace::cookieDomain(), "taobao.com");
  ::setenv("LUXI_MARKETPLACE", "127.0.0.1:8123", 1);
  EXPECT_EQ(marketplace::shopSearchHost(), "127.0.0.1:8123");
  EXPECT_EQ(marketplace::itemPageHost(), "127.0.0.1:8123");
  EXPECT_EQ(marketplace::cookieDomain(), "127.0.0.1");
  ::unsetenv("LUXI_MARKETPLACE");
}

}  // namespace
}  // namespace luxi::web
