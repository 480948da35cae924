#include "shop/shop_pages.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

#include "shop/listing_crawl.h"
#include "shop/page_reading.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/address_rule.h"
#include "web/timed_fetch.h"

namespace luxi::shop {
namespace {

constexpr int kPauseStepMs = 20;

// Waits up to `ms` before the next try, ending early when the crawl is stopped.
void pauseBeforeRetry(const Crawl& crawl, int ms) {
  for (int waited = 0; waited < ms && !crawl.stopped(); waited += kPauseStepMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kPauseStepMs, ms - waited)));
}

PageText readPage(const Crawl& crawl, const std::string& address,
                  const std::function<bool(std::string_view)>& isThePage,
                  web::AddressRule rule = web::AddressRule::none) {
  // An address a page gave that is off the marketplace's hosts is never asked for, nor tried again.
  if (!web::addressAllowed(rule, address)) return {PageEnd::kNotRead, {}, text::gbk("地址不属于市场")};
  const CrawlPolicy p = crawlPolicy();
  PageText last;
  for (int attempt = 0;; ++attempt) {
    if (crawl.stopped()) return {PageEnd::kStopped, {}, {}};
    std::string headers;
    web::FetchOptions options;
    options.returnedHeaders = &headers;
    options.addressRule = rule;
    std::string page(text::textOf(web::timedFetch(address, options)));
    const int status = web::replyStatus(headers);
    if (isBlockPage(page)) return {PageEnd::kBlocked, {}, {}};
    if (status >= 200 && status <= 299 && !page.empty() && isThePage(page))
      return {PageEnd::kPage, std::move(page), {}};
    last = status == 0 ? PageText{PageEnd::kNoConnection, {}, text::gbk("没有应答")}
                       : PageText{PageEnd::kNotRead, {}, text::gbk("不是所要的页面")};
    if (attempt >= p.retries) break;
    pauseBeforeRetry(crawl, p.firstPauseMs << std::min(attempt, 10));
  }
  if (crawl.stopped()) return {PageEnd::kStopped, {}, {}};
  return last;
}

}  // namespace

PageText readSearchAnswer(const Crawl& crawl, const std::string& address) {
  return readPage(crawl, address, isSearchAnswer);
}

// The shop's address and the listing addresses come from pages: they keep to the marketplace.
PageText readHomePage(const Crawl& crawl, const std::string& address) {
  return readPage(crawl, address, [](std::string_view) { return true; }, web::AddressRule::marketplacePage);
}

PageText readListingPage(const Crawl& crawl, const std::string& address) {
  return readPage(crawl, address, isListingPage, web::AddressRule::marketplacePage);
}

}  // namespace luxi::shop
