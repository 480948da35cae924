// Whole pages only: every kind of page the features read, each damaged in each way the marketplace
// damages pages, read through the feature's own policy against the local marketplace. A damaged
// page is never taken as the page: it is tried again, or it stops the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "export/item_capture.h"
#include "export/item_pages.h"
#include "export/link_adding.h"
#include "export/picture_download.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "runtime/dialogs.h"
#include "shop/crawl.h"
#include "shop/query_reads.h"
#include "shop/shop_page_parsers.h"
#include "shop/shop_search.h"
#include "text/gbk.h"
#include "web/connection_pool.h"
#include "web/internet.h"
#include "web/marketplace.h"
#include "web/page_fetcher.h"
#include "web/servers.h"

namespace luxi {
namespace {

using market::Failure;
using market::PageKind;

// What a feature made of a page.
enum class Got {
  page,   // read: the feature goes on with it
  again,  // not read, a passing fault: tried again, then given up and told
  stop,   // the block or verification page: the run stops
};

const char* gotName(Got g) { return g == Got::page ? "page" : g == Got::again ? "again" : "stop"; }

class WholePages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.start(), 0);
    if (const auto old = web::marketplace::standIn()) saved_ = old->hostPort;
    web::marketplace::useStandIn(server_.hostPort());
    shop::Crawl::setDefaultPolicy({.retries = 1, .pauses = {.firstMs = 1}});
  }
  void TearDown() override {
    web::marketplace::useStandIn(saved_);
    web::pool::closeIdle();
    server_.stop();
  }

  static Got of(const shop::PageText& read) {
    if (read.end == shop::PageEnd::kPage) return Got::page;
    return read.end == shop::PageEnd::kBlocked ? Got::stop : Got::again;
  }
  static Got of(const web::PageRead& read) {
    if (read.read()) return Got::page;
    if (web::stopsTheRun(read)) return Got::stop;
    return web::transientFault(read) ? Got::again : Got::page;  // a lasting fault fails the case
  }

  // The shop search's answer for `gbkName`, and the address it found.
  shop::PageText search(const std::string& gbkName) {
    return shop::readSearchAnswer(crawl_, "http://" + server_.hostPort() + "/browse/shop_search.htm?q=" +
                                              shop::encodeShopName(gbkName));
  }

  market::Server server_;
  shop::Crawl crawl_{{}, {.retries = 1, .pauses = {.firstMs = 1}}};
  std::optional<std::string> saved_;
};

TEST_F(WholePages, EachKindOfPageTakesEachDamageAsWhatItIs) {
  const market::Shop& shop = market::catalogue().shops[0];
  ASSERT_FALSE(shop.items.empty());
  const market::Item& item = market::catalogue().items[shop.items[0]];
  const std::string H = server_.hostPort();
  const struct {
    PageKind kind;
    std::function<Got()> read;
  } kinds[] = {
      // A name no shop has: a whole answer is "no shop", so only the damage decides.
      {PageKind::ShopSearch, [&] { return of(search(text::gbk("没有这家店"))); }},
      {PageKind::ShopHome, [&] { return of(shop::readHomePage(crawl_, market::shopAddress(shop, H))); }},
      {PageKind::Listing,
       [&] { return of(shop::readListingPage(crawl_, shop::baseAddress(market::shopAddress(shop, H)))); }},
      {PageKind::Item,
       [&] {
         return of(exporting::readForCapture(market::itemAddress(item, H),
                                             exporting::capturePolicy(exporting::CapturePage::item)));
       }},
      {PageKind::Description,
       [&] {
         return of(exporting::readForCapture(market::descriptionAddress(item, H),
                                             exporting::capturePolicy(exporting::CapturePage::description)));
       }},
      {PageKind::ItemInfo,
       [&] {
         return of(exporting::readForCapture(market::itemInfoAddress(item, H),
                                             exporting::capturePolicy(exporting::CapturePage::itemInfo)));
       }},
  };
  const struct {
    Failure damage;
    Got got;
  } damages[] = {
      {Failure::None, Got::page},
      {Failure::Unfinished, Got::again},  // cut before its closing part, though sent as announced
      {Failure::Nul, Got::again},
      {Failure::Busy, Got::again},
      {Failure::Login, Got::again},
      {Failure::Verification, Got::stop},
      {Failure::Block, Got::stop},
  };
  for (const auto& k : kinds) {
    for (const auto& d : damages) {
      SCOPED_TRACE(std::string(market::kindName(k.kind)) + " x " + market::failureName(d.damage));
      server_.clearRules();
      if (d.damage != Failure::None) server_.addRule({k.kind, {}, -1, d.damage});
      server_.clearRequests();
      EXPECT_STREQ(gotName(k.read()), gotName(d.got));
      // What stops the run is asked for once: asking again is what gets a seller blocked.
      if (d.got == Got::stop) {
        EXPECT_EQ(server_.count(k.kind), 1u);
      }
    }
  }
}

TEST_F(WholePages, TheKeeperLabelWithItsLinkIsTheShopWhateverElseTheAnswerHolds) {
  const market::Shop& shop = market::catalogue().shops[0];
  const std::string found = market::shopAddress(shop, server_.hostPort());
  struct Case {
    Failure damage;
    const char* name;  // UTF-8; empty: the shop's own
    shop::PageEnd end;
    std::string address;
  } cases[] = {
      {Failure::Bare, "", shop::PageEnd::kPage, found},        // nothing but the label and its link
      {Failure::Unfinished, "", shop::PageEnd::kPage, found},  // cut after the label and its link
      {Failure::None, "没有这家店", shop::PageEnd::kPage, ""},  // whole, no label: no shop
      {Failure::Bare, "没有这家店", shop::PageEnd::kNotRead, ""},  // an empty answer: tried again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(market::failureName(c.damage)) + " " + c.name);
    server_.clearRules();
    if (c.damage != Failure::None) server_.addRule({PageKind::ShopSearch, {}, -1, c.damage});
    const shop::PageText answer = search(*c.name ? text::gbk(c.name) : shop.name);
    EXPECT_EQ(answer.end, c.end);
    EXPECT_EQ(shop::shopAddressIn(answer.text), c.address);
  }
}

// Every kind of request, sent to a server that redirects it to `target`: in the local
// marketplace's setting, and in production's, whose host names the name seam answers with a public
// address and maps to the same loopback server. Every name and private address a redirect names is
// answered by the seam too, so that even a request wrongly let through stays on this machine (a
// trap server counts it).
class Redirects : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto old = web::marketplace::standIn()) saved_ = old->hostPort;
    shop::Crawl::setDefaultPolicy({.retries = 1, .pauses = {.firstMs = 1}});
    runtime::setMessageHandler([](const std::string&, const std::string&) {});
    redirector_->Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++redirected_;
      res.set_redirect(target_);
    });
    trap_->Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++trapped_;
      res.set_content("\xFF\xD8\xFF", "image/jpeg");
    });
  }
  void TearDown() override {
    web::inet::setNameAnswers(std::nullopt);
    web::marketplace::useStandIn(saved_);
    runtime::setMessageHandler({});
  }

  // The seam's answers: the marketplace's names (production) to the redirector at a public
  // address; names and private addresses that a redirect names to the trap, at the address given.
  void answerNames() {
    const int r = redirector_.port(), t = trap_.port();
    web::inet::setNameAnswers(std::vector<web::inet::NameAnswer>{
        {"shopsearch.taobao.com:80", "203.0.113.10", r},
        {"item.taobao.com:80", "203.0.113.10", r},
        {"shop1.taobao.com:80", "203.0.113.10", r},
        {"dsc.taobaocdn.com:80", "203.0.113.10", r},
        {"img.alicdn.com:80", "203.0.113.10", r},
        {"inside.taobao.com:80", "10.1.2.3", t},
        {"inside.example.com:80", "10.1.2.3", t},
        {"10.1.2.3:80", "10.1.2.3", t},
        {"100.64.0.1:80", "100.64.0.1", t},
        {"169.254.169.254:80", "169.254.169.254", t},
        {"192.168.1.1:80", "192.168.1.1", t},
    });
  }

  // Each kind of request at `host`, true when it was refused (and told so where the feature tells
  // why).
  std::vector<std::pair<const char*, std::function<bool()>>> kinds(const std::string& host,
                                                                    const std::string& pictureHost) {
    const std::string h = "http://" + host;
    const auto capture = [](const std::string& url, exporting::CapturePage page) {
      return exporting::readForCapture(url, exporting::capturePolicy(page)).outcome ==
             web::ReadOutcome::refusedAddress;
    };
    const std::string refused = web::whyNotRead({web::ReadOutcome::refusedAddress, {}, 0, 0});
    return {
        {"shop search", [this, refused] { return shop::shopSearch(crawl_, text::gbk("店")).why == refused; }},
        {"home page", [this, h, refused] { return shop::readHomePage(crawl_, h + "/shop1").why == refused; }},
        {"listing page",
         [this, h, refused] { return shop::readListingPage(crawl_, h + "/shop1/?search=y").why == refused; }},
        {"link adding", [] { return exporting::addLinks("12345678901").notAdded.size() == 1; }},
        {"item page", [=] { return capture(h + "/item.htm?id=12345678901", exporting::CapturePage::item); }},
        {"description", [=] { return capture(h + "/desc/1.htm", exporting::CapturePage::description); }},
        {"item info", [=] { return capture(h + "/detail/item_info.htm?itemId=1", exporting::CapturePage::itemInfo); }},
        {"picture",
         [pictureHost] {
           return exporting::downloadPicture("http://" + pictureHost + "/bao/1.jpg").outcome ==
                  web::ReadOutcome::refusedAddress;
         }},
    };
  }

  // A target a picture may reach: pictures come from any public host, on any port.
  static bool pictureMayGo(const std::string& target) { return target.rfind("http://item.taobao.com:", 0) == 0; }

  void expectEveryKindRefused(const std::string& host, const std::string& pictureHost,
                              const std::vector<std::string>& targets) {
    for (const std::string& target : targets) {
      for (const auto& [kind, request] : kinds(host, pictureHost)) {
        if (pictureMayGo(target) && std::string(kind) == "picture") continue;
        SCOPED_TRACE(std::string(kind) + " redirected to " + target);
        target_ = target;
        redirected_ = 0;
        trapped_ = 0;
        EXPECT_TRUE(request());
        EXPECT_EQ(redirected_, 1);  // a refusal is lasting: not asked again
        EXPECT_EQ(trapped_, 0);
      }
    }
  }

  web::testing::HttpServer redirector_;
  web::testing::HttpServer trap_;
  std::atomic<int> redirected_{0}, trapped_{0};
  std::string target_;
  shop::Crawl crawl_{{}, {.retries = 1, .pauses = {.firstMs = 1}}};
  std::optional<std::string> saved_;
};

TEST_F(Redirects, NoRequestOfAnyKindFollowsARedirectOffTheLocalMarketplace) {
  const std::string market = "127.0.0.1:" + std::to_string(redirector_.port());
  const std::string t = std::to_string(trap_.port());
  web::marketplace::useStandIn(market);
  answerNames();
  expectEveryKindRefused(market, market,
                         {"http://127.0.0.2:" + t + "/x", "http://[::1]:" + t + "/x",
                          "http://0x7f000001:" + t + "/x", "http://2130706433:" + t + "/x",
                          "http://[::ffff:127.0.0.1]:" + t + "/x", "http://0.0.0.0:" + t + "/x",
                          "http://127.0.0.1:" + t + "/x",                  // another port
                          "http://" + market + "@127.0.0.2:" + t + "/x",  // the host is after the @
                          "http://10.1.2.3/x", "http://100.64.0.1/x", "http://169.254.169.254/x",
                          "http://192.168.1.1/x",
                          "http://inside.example.com/x"});  // a name that resolves to 10.1.2.3
}

TEST_F(Redirects, NoRequestOfAnyKindFollowsARedirectOffTheMarketplaceInProduction) {
  web::marketplace::useStandIn(std::nullopt);
  answerNames();
  const std::string t = std::to_string(trap_.port());
  expectEveryKindRefused("shop1.taobao.com", "img.alicdn.com",
                         {"http://127.0.0.2:" + t + "/x", "http://[::1]:" + t + "/x",
                          "http://0x7f000001:" + t + "/x", "http://2130706433:" + t + "/x",
                          "http://[::ffff:127.0.0.1]:" + t + "/x", "http://0.0.0.0:" + t + "/x",
                          "http://item.taobao.com:" + t + "/x",  // another port (pages only)
                          "http://item.taobao.com@127.0.0.2:" + t + "/x",  // the host is after the @
                          "http://10.1.2.3/x", "http://100.64.0.1/x", "http://169.254.169.254/x",
                          "http://192.168.1.1/x",
                          "http://inside.taobao.com/x"});  // within the family, resolving to 10.1.2.3
  // The production rule lets the marketplace's own pages through the same seam.
  target_ = "http://item.taobao.com/item.htm?id=1";
  redirected_ = 0;
  const web::PageRead followed = web::readPage("http://shop1.taobao.com/x", {}, [] {
    web::ReadPolicy p;
    p.addressRule = web::AddressRule::marketplacePage;
    return p;
  }());
  EXPECT_EQ(followed.outcome, web::ReadOutcome::errorStatus);  // ten redirects followed, then a loop
  EXPECT_EQ(redirected_, 11);
}

}  // namespace
}  // namespace luxi
