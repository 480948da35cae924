#include "shop/query_reads.h"

#include <functional>
#include <string_view>
#include <utility>

#include "shop/shop_page_parsers.h"
#include "text/text.h"
#include "web/page_fetcher.h"

namespace luxi::shop {
namespace {

// Every page of a query is read as its crawl reads pages (Crawl::readPolicy), with what makes it
// the page asked for.
PageText readQueryPage(const Crawl& crawl, const std::string& address,
                       std::function<bool(std::string_view)> isTheAnswer,
                       std::function<bool(std::string_view)> isThePage) {
  web::ReadPolicy policy = crawl.readPolicy();
  policy.isTheAnswer = std::move(isTheAnswer);
  policy.isThePage = std::move(isThePage);
  web::PageRead read = web::readPage(address, {}, policy, crawl.stopCheck());
  switch (read.outcome) {
    case web::ReadOutcome::page: {
      // The page is its text up to a NUL byte, if one came; a listing page is not copied for it.
      read.body.resize(text::textOf(read.body).size());
      return {PageEnd::kPage, std::move(read.body), {}};
    }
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
  return readQueryPage(crawl, address, [](std::string_view page) { return !shopAddressIn(page).empty(); }, {});
}

PageText readHomePage(const Crawl& crawl, const std::string& address) {
  // Any whole page that is not a not-answering page: one without categories is a shop without them.
  return readQueryPage(crawl, address, {}, {});
}

PageText readListingPage(const Crawl& crawl, const std::string& address) {
  return readQueryPage(crawl, address, {}, isListingPage);
}

}  // namespace luxi::shop
