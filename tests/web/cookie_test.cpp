// The shared cookie store: what requests send and store, what survives a restart, and the entries
// the cookie purge works on.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "servers.h"
#include "support/saved_variable.h"
#include "support/wait_until.h"
#include "web/cookie_store.h"
#include "web/internet.h"
#include "web/timed_fetch.h"

namespace luxi::web {
namespace {

using testing::HttpServer;

class Cookies : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("LUXI_TEST_DIR");
    ASSERT_TRUE(dir);
    file_ = std::filesystem::path(dir) /
            (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt");
    std::filesystem::remove(file_);
    useCookieFile(file_);
    server_->Get("/set", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sid=abc; Max-Age=3600; Path=/");
      res.set_header("Set-Cookie", "tmp=1; Path=/");
      res.set_content("set", "text/plain");
    });
    server_->Get("/set-other", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "other=2; Max-Age=3600; Path=/");
      res.set_content("set", "text/plain");
    });
    server_->Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
  }

  std::string echo(FetchOptions o = {}) { return timedFetch(server_.url("/echo"), o); }
  static FetchOptions withCookieText(const std::string& t) {
    FetchOptions o;
    o.cookieText = t;
    return o;
  }

  std::filesystem::path file_;
  HttpServer server_;
};

TEST_F(Cookies, StoredCookiesAreSentBackAndLastingOnesOutliveARestart) {
  EXPECT_EQ(echo(), "");
  ASSERT_EQ(timedFetch(server_.url("/set")), "set");
  EXPECT_EQ(echo(), "sid=abc; tmp=1");

  // At once, before the write the reply asked for: what is still unwritten is written first.
  useCookieFile(file_);  // as a new run of the program finds it
  EXPECT_EQ(echo(), "sid=abc");

  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Cookies, ARepliesLastingCookiesReachTheFileWithoutARestart) {
  const auto fileText = [&] {
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_EQ(timedFetch(server_.url("/set")), "set");
  EXPECT_TRUE(test_support::waitUntil([&] { return fileText().find("\tsid\tabc\n") != std::string::npos; }));
  ASSERT_EQ(timedFetch(server_.url("/set-other")), "set");
  EXPECT_TRUE(test_support::waitUntil([&] { return fileText().find("\tother\t2\n") != std::string::npos; }));
  EXPECT_EQ(fileText().find("tmp"), std::string::npos);  // a session cookie stays out
}

TEST_F(Cookies, CookieTextReplacesTheStoreBothWays) {
  ASSERT_EQ(timedFetch(server_.url("/set")), "set");
  EXPECT_EQ(echo(withCookieText("1")), "1");
  EXPECT_EQ(timedFetch(server_.url("/set-other"), withCookieText("1")), "set");
  EXPECT_EQ(echo(), "sid=abc; tmp=1");  // the reply's cookie was not stored
  // A cookie text of spaces is blank: the stored cookies are in use.
  EXPECT_EQ(echo(withCookieText("   ")), "sid=abc; tmp=1");
}

TEST_F(Cookies, StoreReplyCookiesWithACookieText) {
  FetchOptions o = withCookieText("1");
  o.storeReplyCookies = true;
  EXPECT_EQ(timedFetch(server_.url("/set-other"), o), "set");
  EXPECT_EQ(echo(), "other=2");
  EXPECT_EQ(echo(o), "1; other=2");
}

TEST_F(Cookies, EntriesAreListedAndDeletedBySourceUrl) {
  ASSERT_EQ(timedFetch(server_.url("/set")), "set");
  ASSERT_TRUE(inet::internetSetCookie("http://shop.example.com/list/a", "k", "v; Max-Age=600"));

  const auto entries = listCookieEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].domain, "127.0.0.1");
  EXPECT_EQ(entries[0].path, "/");
  EXPECT_EQ(entries[0].cookies, (std::vector<std::string>{"sid=abc", "tmp=1"}));
  EXPECT_EQ(entries[0].sourceUrl.rfind("Cookie:", 0), 0u);
  EXPECT_EQ(entries[0].sourceUrl.substr(entries[0].sourceUrl.find('@')), "@127.0.0.1/");
  EXPECT_EQ(entries[1].domain, "shop.example.com");
  EXPECT_EQ(entries[1].path, "/list");

  EXPECT_TRUE(deleteCookieEntry(entries[0].sourceUrl));
  EXPECT_FALSE(deleteCookieEntry(entries[0].sourceUrl));
  EXPECT_EQ(echo(), "");
  ASSERT_EQ(listCookieEntries().size(), 1u);
  EXPECT_EQ(listCookieEntries()[0].sourceUrl, entries[1].sourceUrl);

  useCookieFile(file_);  // the deletion lasts
  ASSERT_EQ(listCookieEntries().size(), 1u);
  EXPECT_EQ(listCookieEntries()[0].domain, "shop.example.com");
}

TEST_F(Cookies, MatchingRules) {
  struct Set {
    const char* from;
    const char* setCookie;
    bool stored;
  } sets[] = {
      {"http://item.taobao.com/item.htm", "dom=1; Domain=.taobao.com; Path=/", true},
      {"http://item.taobao.com/item.htm", "host=2; Path=/", true},
      {"http://item.taobao.com/a/b/page.htm", "deep=3", true},  // default path /a/b
      {"http://item.taobao.com/", "sec=4; Secure", true},
      {"http://item.taobao.com/", "foreign=5; Domain=example.com", false},
      {"http://item.taobao.com/", "top=6; Domain=com", false},
      {"http://127.0.0.1/", "ip=7; Domain=0.0.1", false},
      {"http://item.taobao.com/", "novalue", false},
      {"http://item.taobao.com.cn/", "suffix=9; Domain=com.cn", false},  // a public suffix
      {"http://item.taobao.com/", "gone=8; Max-Age=600", true},
      {"http://item.taobao.com/", "gone=; Max-Age=0", true},  // deletes it
      {"http://item.taobao.com/", "old=1; Max-Age=600", true},
      {"http://item.taobao.com/", "old=1; Expires=Thu, 01 Jan 1970 00:00:10 GMT", true},  // deletes it
      {"http://item.taobao.com/", "past=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT", true},  // never kept
      // Replaced: same name, domain and path; the new value keeps the old one's place in the order.
      {"http://shop.taobao.com/", "dom=11; Domain=taobao.com; Path=/", true},
      // The same name as a host cookie of another host is another cookie.
      {"http://shop.taobao.com/", "dom=12; Path=/", true},
  };
  for (const Set& s : sets) {
    SCOPED_TRACE(s.setCookie);
    EXPECT_EQ(cookies::store(s.from, s.setCookie), s.stored);
  }
  struct Sent {
    const char* to;
    const char* cookies;
  } sent[] = {
      {"http://item.taobao.com/a/b/c", "deep=3; dom=11; host=2"},  // longer paths first
      {"http://item.taobao.com/a/b", "deep=3; dom=11; host=2"},
      {"http://item.taobao.com/a/bc", "dom=11; host=2"},  // /a/b is no prefix of /a/bc
      {"http://item.taobao.com/a", "dom=11; host=2"},
      {"http://shop.taobao.com/", "dom=11; dom=12"},
      {"http://taobao.com/", "dom=11"},
      {"http://taobao.com.evil.example/", ""},
      {"http://www.taobao.com.cn/", ""},
      {"https://item.taobao.com/", "dom=11; host=2; sec=4"},
  };
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.to);
    EXPECT_EQ(cookies::headerValueFor(s.to), s.cookies);
  }
}

TEST_F(Cookies, DamagedStoreFileLoadsWhatIsReadable) {
  {
    std::ofstream out(file_, std::ios::binary);
    out << "# Luxi cookie store\n"
        << "127.0.0.1\t1\t/\t0\t0\t4102444800\tgood\tyes\n"
        << "garbage line\n"
        << "127.0.0.1\t1\t/\t0\t0\tnot-a-time\tbad\tno\n"
        << "127.0.0.1\t1\t/\t0\t0\t1000\texpired\tno\n"
        << "127.0.0.1\t1\t/\t0\t0\t4102444800\thuge\t" << std::string(9000, 'x') << "\n"
        << "127.0.0.1\t1\t/\t0\t0\t4102444800\tlong\t" << std::string(4093, 'x') << "\n"
        << "127.0.0.1\t1\t/\t0\t0\t4102444800\tlater\told\n"
        << "127.0.0.1\t1\t/\t0\t0\t4102444800\tlater\tnew\n"
        << "127.0.0.1\t1\t/";
  }
  useCookieFile(file_);
  // A line longer than any cookie is skipped (and the next one read); a cookie over the size a
  // reply may set is refused as it would be from a reply; a later line replaces an earlier one.
  EXPECT_EQ(echo(), "good=yes; later=new");
}

TEST_F(Cookies, LoadingKeepsTheLimitsOfARunningStore) {
  {
    std::ofstream out(file_, std::ios::binary);
    for (int i = 0; i < 160; ++i) out << "127.0.0.1\t1\t/\t0\t0\t4102444800\tc" << i << "\tv\n";
    for (int i = 0; i < 40000; ++i)
      out << "h" << i % 1000 << ".example.com\t1\t/\t0\t0\t4102444800\tc" << i << "\tv\n";
  }
  useCookieFile(file_);
  std::size_t kept = 0;
  for (const CookieEntry& e : listCookieEntries()) {
    kept += e.cookies.size();
    EXPECT_NE(e.domain, "127.0.0.1") << "older than the 3000 newest";
    if (e.domain == "h999.example.com") {
      EXPECT_EQ(e.cookies.back(), "c39999=v");
    }
  }
  EXPECT_EQ(kept, 3000u);

  // Per domain the newest 50 stay.
  {
    std::ofstream out(file_, std::ios::binary);
    for (int i = 0; i < 60; ++i) out << "127.0.0.1\t1\t/\t0\t0\t4102444800\tc" << i << "\tv\n";
  }
  useCookieFile(file_);
  const auto entries = listCookieEntries();
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].cookies.size(), 50u);
  EXPECT_EQ(entries[0].cookies.front(), "c10=v");
}

// 50 cookies a domain: an expired one makes room first, then the one set least recently, however
// early it was first set.
TEST_F(Cookies, AFullDomainEvictsTheExpiredThenTheLeastRecentlySet) {
  const std::string from = "http://shop.example.com/";
  ASSERT_TRUE(cookies::store(from, "keep=1; Max-Age=600"));
  for (int i = 0; i < 48; ++i) ASSERT_TRUE(cookies::store(from, "f" + std::to_string(i) + "=1"));
  ASSERT_TRUE(cookies::store(from, "short=1; Max-Age=1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(cookies::store(from, "keep=2; Max-Age=600"));  // renewed, as a page does on every visit
  ASSERT_TRUE(cookies::store(from, "new1=1"));  // takes the expired one's place
  ASSERT_TRUE(cookies::store(from, "new2=1"));  // takes f0's, the least recently set
  const std::string sent = cookies::headerValueFor(from);
  for (const char* kept : {"keep=2", "f1=1", "f47=1", "new1=1", "new2=1"})
    EXPECT_TRUE(sent.find(kept) != std::string::npos) << kept;
  for (const char* gone : {"short=", "f0="}) EXPECT_EQ(sent.find(gone), std::string::npos) << gone;
}

TEST_F(Cookies, OneRequestSendsAtMost8000BytesTheMarketplacesOwnFirst) {
  const std::string page = "http://shop1.taobao.com/";
  const std::string big(3000, 'x');
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(cookies::store(page, "big" + std::to_string(i) + "=" + big));
  ASSERT_TRUE(cookies::store(page, "small=1"));
  ASSERT_TRUE(cookies::store(page, "sid=own; Domain=.taobao.com; Max-Age=600"));
  ASSERT_TRUE(cookies::store(page, "late=" + big + "; Domain=.taobao.com"));
  const std::string sent = cookies::headerValueFor(page);
  EXPECT_LE(sent.size(), 8000u);
  // Both of the marketplace's own, then one of the page's big ones fits beside them, and the small
  // one after those that did not.
  EXPECT_EQ(sent, "big0=" + big + "; small=1; sid=own; late=" + big);
}

// A shop home page that sets 300 cookies of 3 KB, on a marketplace that answers 431 to a header
// line over 8 KB: later requests still get their pages.
TEST_F(Cookies, AFloodFromOnePageLeavesLaterRequestsWorking) {
  market::Server market;
  market::Knobs knobs;
  knobs.cookieFlood = 300;
  knobs.headerLimit = 8192;
  market.setKnobs(knobs);
  ASSERT_GT(market.start(0), 0);
  const market::Shop& shop = market::catalogue().shops[0];
  const std::string home = market::shopAddress(shop, market.hostPort());
  timedFetch(home);  // a reply with 900 KB of headers may be too much to read; its cookies come first

  std::size_t stored = 0;
  for (const CookieEntry& e : listCookieEntries()) stored += e.cookies.size();
  EXPECT_GT(stored, 0u);
  EXPECT_LE(stored, 50u);

  for (const std::string& path : {"/" + shop.slug + "/?search=y", "/" + shop.slug + "/?search=y&pageNum=2"}) {
    FetchReport report;
    FetchOptions o;
    o.returnedReport = &report;
    EXPECT_FALSE(timedFetch("http://" + market.hostPort() + path, o).empty()) << path;
    EXPECT_EQ(report.status, 200) << path;
    const std::string sent = market.requests().back().header("Cookie");
    EXPECT_GT(sent.size(), 0u);
    EXPECT_LE(sent.size(), 8000u);
  }
  market.stop();
}

TEST_F(Cookies, OnlyARegularFileIsRead) {
  // Neither blocks the start nor fills memory: a FIFO nobody writes to, and an endless device.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  useCookieFile(file_);
  EXPECT_TRUE(listCookieEntries().empty());
  std::filesystem::remove(file_);
  std::filesystem::create_symlink("/dev/zero", file_);
  useCookieFile(file_);
  EXPECT_TRUE(listCookieEntries().empty());
  EXPECT_EQ(echo(), "");
}

TEST(CookieFile, DefaultPlaceFollowsTheEnvironment) {
  // Put back as they were, whatever happens.
  const test_support::SavedVariable file("LUXI_COOKIE_FILE"), data("XDG_DATA_HOME"), home("HOME");

  struct Case {
    const char* cookieFile;
    const char* dataHome;
    const char* expected;
  } cases[] = {
      {"/tmp/given.txt", "/data", "/tmp/given.txt"},
      {nullptr, "/data", "/data/luxi/cookies.txt"},
      {nullptr, "relative/data", "/home/u/.local/share/luxi/cookies.txt"},  // only absolute paths count
      {"", "", "/home/u/.local/share/luxi/cookies.txt"},
  };
  ::setenv("HOME", "/home/u", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    c.cookieFile ? ::setenv("LUXI_COOKIE_FILE", c.cookieFile, 1) : ::unsetenv("LUXI_COOKIE_FILE");
    ::setenv("XDG_DATA_HOME", c.dataHome, 1);
    EXPECT_EQ(defaultCookieFile(), c.expected);
  }
}

}  // namespace
}  // namespace luxi::web
