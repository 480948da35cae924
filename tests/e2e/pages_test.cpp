// Whole pages only: every kind of page the features read, each damaged in each way the marketplace
// damages pages, read through the feature's own policy against the local marketplace. A damaged
// page is never taken as the page: it is tried again, or it stops the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "export/item_capture.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "shop/crawl.h"
#include "shop/listing_crawl.h"
#include "shop/page_reading.h"
#include "shop/shop_pages.h"
#include "shop/shop_search.h"
#include "text/gbk.h"
#include "web/connection_pool.h"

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
    if (const char* old = std::getenv("LUXI_MARKETPLACE")) saved_ = old;
    ::setenv("LUXI_MARKETPLACE", server_.hostPort().c_str(), 1);
    shop::setCrawlPolicy({.retries = 1, .firstPauseMs = 1});
  }
  void TearDown() override {
    saved_.empty() ? ::unsetenv("LUXI_MARKETPLACE") : ::setenv("LUXI_MARKETPLACE", saved_.c_str(), 1);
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
  shop::Crawl crawl_;
  std::string saved_;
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

}  // namespace
}  // namespace luxi
