#include "shop/query_reads.h"

#include <string_view>

#include "shop/listing_crawl.h"
#include "shop/shop_page_parsers.h"
#include "text/text.h"
#include "web/page_fetcher.h"

namespace luxi::shop {
namespace {

// Every page of a query is read with the crawl's policy and looked at for the block page; a stop of
// the crawl abandons the request in flight.
// Each is an HTML page, whole only with its closing part, and kept to the marketplace's hosts.
PageText readQueryPage(const Crawl& crawl, const std::string& address, web::ReadPolicy policy) {
  const CrawlPolicy p = crawlPolicy();
  policy.tries = p.retries + 1;
  policy.firstPauseMs = p.firstPauseMs;
  policy.form = web::ReplyForm::html;
  policy.lookForBlockPage = true;
  policy.addressRule = web::AddressRule::marketplacePage;
  web::PageRead read = web::readPage(address, {}, policy, [&crawl] { return crawl.stopped(); });
  switch (read.outcome) {
    case web::ReadOutcome::page: return {PageEnd::kPage, std::string(text::textOf(read.body)), {}};
    case web::ReadOutcome::blockPage: return {PageEnd::kBlocked, {}, {}};
    case web::ReadOutcome::verificationPage: return {PageEnd::kBlocked, {}, {}, true};
    case web::ReadOutcome::stopped: return {PageEnd::kStopped, {}, {}};
    case web::ReadOutcome::noConnection: return {PageEnd::kNoConnection, {}, web::whyNotRead(read)};
    default: return {PageEnd::kNotRead, {}, web::whyNotRead(read)};
  }
}

}  // namespace

PageText readSearchAnswer(const Crawl& crawl, const std::string& address) {
  // The keeper label with its link is the shop, whatever else the page holds; any other whole page
  // that is not a not-answering page is an answer without a shop.
  web::ReadPolicy policy;
  policy.isTheAnswer = [](std::string_view page) { return !shopAddressIn(page).empty(); };
  return readQueryPage(crawl, address, std::move(policy));
}

PageText readHomePage(const Crawl& crawl, const std::string& address) {
  // Any whole page that is not a not-answering page: one without categories is a shop without them.
  return readQueryPage(crawl, address, {});
}

PageText readListingPage(const Crawl& crawl, const std::string& address) {
  web::ReadPolicy policy;
  policy.isThePage = isListingPage;
  return readQueryPage(crawl, address, std::move(policy));
}

}  // namespace luxi::shop
