// The address rule as a table: which addresses taken from a page may be fetched, in production and
// under LUXI_MARKETPLACE, and which addresses a connection may reach; then the page reader keeping
// to it on loopback, redirects and names that resolve to the machine itself included.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "servers.h"
#include "web/address_rule.h"
#include "web/marketplace.h"
#include "web/page_fetcher.h"
#include "web/url.h"

namespace luxi::web {
namespace {

// Points the marketplace at a stand-in server (or at its own hosts) for the test's lifetime and
// back after.
class Marketplace {
 public:
  explicit Marketplace(const char* value) {
    if (const auto old = marketplace::standIn()) saved_ = old->hostPort;
    marketplace::useStandIn(value ? std::optional<std::string>(value) : std::nullopt);
  }
  ~Marketplace() { marketplace::useStandIn(saved_); }

 private:
  std::optional<std::string> saved_;
};

struct Case {
  AddressRule rule;
  const char* url;
  bool allowed;
};

constexpr auto kPage = AddressRule::marketplacePage;
constexpr auto kPicture = AddressRule::picture;
constexpr auto kNone = AddressRule::none;

// The address forms where parsers disagree come out as the host libcurl connects to, so the rule
// judges the host the request would reach.
TEST(Url, ReadsTheHostTheConnectionWouldReach) {
  const struct {
    const char* text;
    const char* base;
    const char* host;  // empty: not a web address
    long port;
  } cases[] = {
      {"http://0x7f000001:81/x", nullptr, "127.0.0.1", 81},
      {"http://2130706433/x", nullptr, "127.0.0.1", 80},
      {"http://[::ffff:127.0.0.1]/x", nullptr, "::ffff:127.0.0.1", 80},
      {"http://item.taobao.com@127.0.0.2/x", nullptr, "127.0.0.2", 80},
      {"http://item.taobao.com:80@evil.example/x", nullptr, "evil.example", 80},
      {"HTTPS://Item.TaoBao.com/x", nullptr, "item.taobao.com", 443},
      {"/item.htm?id=1", "http://item.taobao.com:8080/a/b", "item.taobao.com", 8080},
      {"//127.0.0.2/x", "http://item.taobao.com/", "127.0.0.2", 80},
      {"file:///etc/passwd", nullptr, "", 0},
      {"not an address", nullptr, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto base = c.base ? Url::parse(c.base) : std::nullopt;
    const auto url = Url::parse(c.text, base ? &*base : nullptr);
    if (!*c.host) {
      EXPECT_FALSE(url && url->isWeb());
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isWeb());
    EXPECT_TRUE(url->host() == c.host || (c.host == std::string("::ffff:127.0.0.1") && url->host() == "::ffff:7f00:1"))
        << url->host();
    EXPECT_EQ(url->port(), c.port);
  }
}

// Recent answers are kept by the text and the base together: the same text against another base,
// or against none, is read afresh, and a text read again (from several threads at once) comes out
// as it did the first time.
TEST(Url, TheSameTextReadAgainOrAgainstAnotherBaseComesOutRight) {
  const auto a = Url::parse("http://a.example:81/dir/page.htm");
  const auto b = Url::parse("http://b.example/other/");
  ASSERT_TRUE(a && b);
  const auto view = [](const std::optional<Url>& u) {
    return u ? u->text() + " " + u->host() + " " + std::to_string(u->port()) + " " + u->target() : std::string("none");
  };
  const struct {
    const char* text;
    const Url* base;
    const char* expected;
  } cases[] = {
      {"next.htm?id=1", &*a, "http://a.example:81/dir/next.htm?id=1 a.example 81 /dir/next.htm?id=1"},
      {"next.htm?id=1", &*b, "http://b.example/other/next.htm?id=1 b.example 80 /other/next.htm?id=1"},
      {"next.htm?id=1", nullptr, "none"},
      {"http://C.example/x", nullptr, "http://C.example/x c.example 80 /x"},
      {"http://C.example/x", &*b, "http://C.example/x c.example 80 /x"},
  };
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round)
        for (const auto& c : cases)
          if (view(Url::parse(c.text, c.base)) != c.expected) ++wrong;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (const auto& c : cases) EXPECT_EQ(view(Url::parse(c.text, c.base)), c.expected) << c.text;
}

TEST(AddressRule, InProductionPagesStayInTheMarketplacesFamilyAndPicturesOffPrivateAddresses) {
  const Marketplace production(nullptr);
  const Case cases[] = {
      {kPage, "http://shop35621084.taobao.com/", true},
      {kPage, "http://item.taobao.com/item.htm?id=12345678901", true},
      {kPage, "HTTP://Item.TaoBao.com/item.htm?id=1", true},
      {kPage, "https://taobao.com/", true},
      {kPage, "http://dsc.taobaocdn.com/i3/desc.htm", true},
      {kPage, "http://a.tbcdn.cn/p/x.js", true},
      {kPage, "http://img.alicdn.com/x.htm", true},
      {kPage, "http://item.taobao.com:80/item.htm", true},
      {kPage, "http://item.taobao.com:8080/item.htm", false},   // another port
      {kPage, "http://eviltaobao.com/", false},
      {kPage, "http://taobao.com.example.cn/", false},
      {kPage, "http://example.com/?taobao.com", false},
      {kPage, "http://item.taobao.com@127.0.0.1/", false},        // the host is after the @
      {kPage, "http://127.0.0.2/item.htm?id=1", false},
      {kPage, "http://0x7f000001/item.htm?id=1", false},
      {kPage, "http://[::ffff:127.0.0.1]/item.htm?id=1", false},
      {kPicture, "http://pictures.example.com@127.0.0.1/1.jpg", false},  // the host is after the @
      {kPicture, "http://0x7f000001/1.jpg", false},
      {kPage, "http://192.168.1.20/", false},
      {kPage, "ftp://item.taobao.com/", false},
      {kPage, "file:///etc/passwd", false},
      {kPage, "javascript:alert(1)", false},
      {kPage, "/item.htm?id=1", false},                           // no host at all
      {kPage, "", false},
      {kPicture, "http://img01.taobaocdn.com/bao/uploaded/i2/1.jpg_400x400.jpg", true},
      {kPicture, "http://pictures.example.com/1.jpg", true},
      {kPicture, "http://localhost/1.jpg", true},  // a name: its address is checked on connecting
      {kPicture, "http://172.32.0.1/1.jpg", true},
      {kPicture, "http://127.0.0.1/1.jpg", false},
      {kPicture, "http://127.1/1.jpg", false},
      {kPicture, "http://2130706433/1.jpg", false},
      {kPicture, "http://0x7f.0.0.1/1.jpg", false},
      {kPicture, "http://0.0.0.0/1.jpg", false},
      {kPicture, "http://10.1.2.3/1.jpg", false},
      {kPicture, "http://172.16.0.1/1.jpg", false},
      {kPicture, "http://192.168.0.1/1.jpg", false},
      {kPicture, "http://169.254.169.254/latest/meta-data", false},
      {kPicture, "http://[::1]/1.jpg", false},
      {kPicture, "http://[::]/1.jpg", false},
      {kPicture, "http://[fe80::1]/1.jpg", false},
      {kPicture, "http://[fd00::1]/1.jpg", false},
      {kPicture, "http://[::ffff:127.0.0.1]/1.jpg", false},
      {kPicture, "file:///1.jpg", false},
      {kNone, "http://127.0.0.1:8080/anything", true},
  };
  for (const Case& c : cases) EXPECT_EQ(addressAllowed(c.rule, c.url), c.allowed) << c.url;
}

TEST(AddressRule, UnderTheLocalMarketplaceExactlyItsHostAndPort) {
  const Marketplace local("127.0.0.1:8080");
  const Case cases[] = {
      {kPage, "http://127.0.0.1:8080/shop1/?search=y", true},
      {kPage, "http://127.0.0.1:8081/shop1", false},
      {kPage, "http://127.0.0.1/shop1", false},
      {kPage, "http://localhost:8080/shop1", false},
      {kPage, "http://item.taobao.com/item.htm?id=1", false},
      {kPicture, "http://127.0.0.1:8080/bao/uploaded/i2/1.jpg", true},
      {kPicture, "http://127.0.0.1:9/1.jpg", false},
      {kPicture, "http://10.0.0.1:8080/1.jpg", false},
      {kPicture, "http://pictures.example.com/1.jpg", true},
  };
  for (const Case& c : cases) EXPECT_EQ(addressAllowed(c.rule, c.url), c.allowed) << c.url;
}

sockaddr_in ipv4(const char* address) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

sockaddr_in6 ipv6(const char* address) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  inet_pton(AF_INET6, address, &a.sin6_addr);
  return a;
}

TEST(AddressRule, AConnectionReachesAPrivateAddressOnlyForTheLocalMarketplace) {
  struct Connect {
    AddressRule rule;
    const char* url;
    const char* address;  // IPv4 or IPv6
    bool allowed;
  };
  const auto check = [](const Connect& c) {
    if (std::string(c.address).find(':') == std::string::npos) {
      const sockaddr_in a = ipv4(c.address);
      return connectionAllowed(c.rule, c.url, reinterpret_cast<const sockaddr*>(&a));
    }
    const sockaddr_in6 a = ipv6(c.address);
    return connectionAllowed(c.rule, c.url, reinterpret_cast<const sockaddr*>(&a));
  };
  {
    const Marketplace production(nullptr);
    const Connect cases[] = {
        {kPicture, "http://pictures.example.com/1.jpg", "93.184.216.34", true},
        {kPicture, "http://pictures.example.com/1.jpg", "127.0.0.1", false},  // a name resolving to loopback
        {kPicture, "http://pictures.example.com/1.jpg", "10.0.0.7", false},
        {kPicture, "http://pictures.example.com/1.jpg", "::1", false},
        {kPicture, "http://pictures.example.com/1.jpg", "::ffff:192.168.1.1", false},
        {kPicture, "http://pictures.example.com/1.jpg", "2a00:1450:4001::1", true},
        {kPage, "http://item.taobao.com/item.htm", "192.168.1.1", false},
        {kNone, "http://localhost:8080/", "127.0.0.1", true},
    };
    for (const Connect& c : cases) EXPECT_EQ(check(c), c.allowed) << c.url << " " << c.address;
  }
  const Marketplace local("localhost:8080");
  const Connect cases[] = {
      {kPage, "http://localhost:8080/shop1", "127.0.0.1", true},
      {kPicture, "http://localhost:8080/1.jpg", "::1", true},
      {kPicture, "http://localhost:9000/1.jpg", "127.0.0.1", false},
      {kPicture, "http://pictures.example.com/1.jpg", "127.0.0.1", false},
  };
  for (const Connect& c : cases) EXPECT_EQ(check(c), c.allowed) << c.url << " " << c.address;
}

// The local marketplace on one port, another server of the same machine on another: what a page
// names there is never requested, however it is reached.
TEST(AddressRule, ThePageReaderKeepsToItThroughRedirectsAndNameLookups) {
  testing::HttpServer market;
  testing::HttpServer other;
  std::atomic<int> otherRequests{0};
  other->Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++otherRequests;
    res.set_content("\xFF\xD8\xFF picture", "image/jpeg");
  });
  const std::string elsewhere = other.url("/x.jpg");
  market->Get("/away", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(elsewhere); });
  market->Get("/within", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
  market->Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content("page", "text/html"); });
  const Marketplace local(("127.0.0.1:" + std::to_string(market.port())).c_str());

  const auto read = [](AddressRule rule, const std::string& url) {
    ReadPolicy policy;
    policy.addressRule = rule;
    return readPage(url, {}, policy);
  };
  struct Case {
    AddressRule rule;
    std::string url;
    ReadOutcome outcome;
    int otherRequests;
  } cases[] = {
      {kPage, market.url("/within"), ReadOutcome::page, 0},
      // A redirect off the rule is not followed, and is told as the refusal it is (a lasting
      // failure), not as a redirect loop to try again.
      {kPage, market.url("/away"), ReadOutcome::refusedAddress, 0},
      {kPicture, market.url("/away"), ReadOutcome::refusedAddress, 0},
      {kPage, elsewhere, ReadOutcome::refusedAddress, 0},
      {kPicture, elsewhere, ReadOutcome::refusedAddress, 0},
      // A name is looked up and the address it gave checked before connecting: refused the same.
      {kPicture, "http://localhost:" + std::to_string(other.port()) + "/x.jpg", ReadOutcome::refusedAddress, 0},
      {kNone, market.url("/away"), ReadOutcome::page, 1},
      {kNone, "http://localhost:" + std::to_string(other.port()) + "/x.jpg", ReadOutcome::page, 1},
  };
  for (const Case& c : cases) {
    otherRequests = 0;
    EXPECT_EQ(read(c.rule, c.url).outcome, c.outcome) << c.url;
    EXPECT_EQ(otherRequests, c.otherRequests) << c.url;
  }
}

}  // namespace
}  // namespace luxi::web
