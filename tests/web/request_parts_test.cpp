// URL routines, markers, records, header composition and cookie collecting: the pure parts of the
// request engine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "web/marketplace.h"
#include "web/request_engine.h"
#include "web/timed_fetch.h"

namespace luxi::web {
namespace {

using namespace std::string_literals;

TEST(RequestTarget, EdgeTable) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://host:81/list.htm?page=2", "host", 81, "/list.htm?page=2"},
      {"Host/x", "host", 80, "/x"},
      {"http://host", "host", 80, "/"},
      {"http://host/", "host", 80, "/"},
      {"http://Item.Taobao.COM:8080/item.htm?id=1&x=/y", "item.taobao.com", 8080, "/item.htm?id=1&x=/y"},
      {"http://h/list.htm?page=2#top", "h", 80, "/list.htm?page=2"},
      {"http://[::1]:8080/x", "[::1]", 8080, "/x"},
      {"http://item.taobao.com@127.0.0.2/x", "127.0.0.2", 80, "/x"},  // the host is after the @
      // Only the lower-case scheme is known: the host becomes "http", which nothing answers.
      {"HTTP://host/x", "http", 80, "//host/x"},
      {"https://host/x", "https", 80, "//host/x"},
      // No address: nothing to connect to.
      {"http://h:abc/x", "", 80, "/"},
      {"http://h:99999/x", "", 80, "/"},
      {"http:///nohost", "", 80, "/"},
      {"/x", "", 80, "/"},
      // A one-letter host that also occurs in the scheme: the path still starts after the host.
      {"http://t/list", "t", 80, "/list"},
      {"", "", 80, "/"},
  };
  // SCOPED_TRACE puts the URL on any failure, so one bad row in the table can be found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const RequestTarget t = requestTarget(c.url);
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.port, c.port);
    EXPECT_EQ(t.objectPath, c.path);
  }
}

// The result is the text after the first start marker, up to the first end marker that follows it.
// It is empty when either marker is missing: "a=1;b=2;" with "=" and ";" gives "1".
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

// Each "Set-Cookie:" line gives the text between its colon and first ";", trimmed, and the pairs
// are joined with "; ". A pair with an empty value ("b=") is dropped, and so is a line with no ";"
// ("c=3"), which matches textBetween's empty result when the end marker is missing.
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

// After the extra headers, in this order, it appends whichever of Accept, Referer and
// Accept-Language they lack. The header names are matched without regard to case. The Referer is
// the request URL itself, and the extra headers stay first and unchanged.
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

// A non-empty body adds a form-urlencoded Content-Type unless one is present in any case. It
// always adds a Content-Length equal to the body's byte count, so "a=1&b=2" gives 7. An empty body
// leaves the headers as given.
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

// Writes v as four bytes, low byte first, which is how every count and number is laid out in the
// records, so le(9) is 09 00 00 00.
std::string le(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}

// The record is a leading word of 1, then each field in order. Each text is a byte count followed
// by its bytes, and each flag or number is a four-byte word. Here cookiesWanted is 1, the empty
// proxy is 0 and addressRule is 2.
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
  // Decoding and encoding again must give back the same bytes, so no field is lost or reordered.
  const auto back = decodeRequestRecord(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(encodeRequestRecord(*back), expected);
  // Dropping the final byte leaves addressRule incomplete, so the decode gives nothing rather than
  // a partial record.
  EXPECT_FALSE(decodeRequestRecord(expected.substr(0, expected.size() - 1)));
}

// The body travels with its byte count, so a zero byte inside it survives. The layout is ok,
// headers, cookies, body, then three handles.
TEST(Records, ResultLayoutKeepsZeroBytesInTheBody) {
  ResultRecord r;
  r.ok = true;
  r.headers = "H";
  r.cookies = "";
  r.body = "a\0b"s;
  r.requestHandle = 7;
  r.connectionHandle = 0x01020304;
  r.internetHandle = 5;
  // The connection handle 0x01020304 shows the byte order: 04 03 02 01 on the wire.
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

// Unlike the result body, a request text comes back from an encode and decode cut at its first
// zero byte.
TEST(Records, TextsEndAtTheirFirstZeroByte) {
  RequestRecord r;
  r.url = "http://h/\0tail"s;
  EXPECT_EQ(decodeRequestRecord(encodeRequestRecord(r))->url, "http://h/");
}

// An absent, zero or negative limit falls back to 90 seconds, and a positive one passes through
// unchanged.
TEST(FetchArguments, OmittedAndGiven) {
  EXPECT_EQ(detail::timeLimitSeconds(std::nullopt), 90);
  EXPECT_EQ(detail::timeLimitSeconds(0), 90);
  EXPECT_EQ(detail::timeLimitSeconds(5), 5);
  EXPECT_EQ(detail::timeLimitSeconds(-3), 90);  // a negative limit would never end

  const RequestRecord omitted = detail::requestRecordFor("http://h/", {});
  // With no options given, each of the eleven fields after the URL is a zero word: empty texts,
  // false flags and address rule 0, which makes 44 zero bytes.
  EXPECT_EQ(encodeRequestRecord(omitted), le(1) + le(9) + "http://h/" + std::string(4 * 11, '\0'));

  // cookiesWanted and headersWanted come out true because returnedCookies and returnedHeaders
  // point somewhere. In the omitted record above both are 0.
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

// The setting is read once: a later change of the environment changes nothing until the
// marketplace is pointed elsewhere.
TEST(Marketplace, ProductionHostsAndStandIn) {
  const struct {
    std::optional<std::string> standIn;
    const char *search, *item, *cookies;
  } cases[] = {
      {std::nullopt, "shopsearch.taobao.com", "item.taobao.com", "taobao.com"},
      {"127.0.0.1:8123", "127.0.0.1:8123", "127.0.0.1:8123", "127.0.0.1"},
      {"LocalHost:8123", "LocalHost:8123", "LocalHost:8123", "localhost"},
      {"[::1]:8123", "[::1]:8123", "[::1]:8123", "[::1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    marketplace::useStandIn(c.standIn);
    ::setenv("LUXI_MARKETPLACE", "127.0.0.9:1", 1);
    EXPECT_EQ(marketplace::shopSearchHost(), c.search);
    EXPECT_EQ(marketplace::itemPageHost(), c.item);
    EXPECT_EQ(marketplace::cookieDomain(), c.cookies);
    ::unsetenv("LUXI_MARKETPLACE");
  }
  // A shop is the same shop on a restarted stand-in server on another port.
  const std::string shop = "http://shop1.taobao.com/?search=y#top";
  marketplace::useStandIn(std::nullopt);
  EXPECT_EQ(marketplace::shopIdentity(shop), shop);
  marketplace::useStandIn("127.0.0.1:8123");
  EXPECT_EQ(marketplace::shopIdentity("http://127.0.0.1:8123/shop1/?search=y"), "/shop1/?search=y");
  EXPECT_EQ(marketplace::shopIdentity("http://127.0.0.1:9/shop1/?search=y"), "/shop1/?search=y");
  EXPECT_EQ(marketplace::shopIdentity("http://127.0.0.1:8123"), "/");
  // This resets the marketplace so that later tests see the production hosts.
  marketplace::useStandIn(std::nullopt);
}

}  // namespace
}  // namespace luxi::web
