#include "shop/shop_pages.h"

#include <functional>
#include <string_view>

#include "shop/listing_crawl.h"
#include "shop/page_reading.h"
#include "text/text.h"
#include "web/page_reader.h"

namespace luxi::shop {
namespace {

// Every page of a query is read with the crawl's policy and looked at for the block page; a stop of
// the crawl abandons the request in flight.
PageText readQueryPage(const Crawl& crawl, const std::string& address,
                       std::function<bool(std::string_view)> isThePage,
                       web::AddressRule rule = web::AddressRule::marketplacePage) {
  const CrawlPolicy p = crawlPolicy();
  web::ReadPolicy policy;
  policy.tries = p.retries + 1;
  policy.firstPauseMs = p.firstPauseMs;
  policy.isThePage = std::move(isThePage);
  policy.lookForBlockPage = true;
  policy.addressRule = rule;
  web::PageRead read = web::readPage(address, {}, policy, [&crawl] { return crawl.stopped(); });
  switch (read.outcome) {
    case web::ReadOutcome::page: return {PageEnd::kPage, std::string(text::textOf(read.body)), {}};
    case web::ReadOutcome::blockPage: return {PageEnd::kBlocked, {}, {}};
    case web::ReadOutcome::stopped: return {PageEnd::kStopped, {}, {}};
    case web::ReadOutcome::noConnection: return {PageEnd::kNoConnection, {}, web::whyNotRead(read)};
    default: return {PageEnd::kNotRead, {}, web::whyNotRead(read)};
  }
}

}  // namespace

PageText readSearchAnswer(const Crawl& crawl, const std::string& address) {
  // Its address is made here from the marketplace's host, not taken from a page; the home and
  // listing addresses are.
  return readQueryPage(crawl, address, isSearchAnswer, web::AddressRule::none);
}

PageText readHomePage(const Crawl& crawl, const std::string& address) {
  return readQueryPage(crawl, address, {});
}

PageText readListingPage(const Crawl& crawl, const std::string& address) {
  return readQueryPage(crawl, address, isListingPage);
}

}  // namespace luxi::shop
