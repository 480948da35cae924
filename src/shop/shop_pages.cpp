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
                  const std::function<bool(std::string_view)>& isThePage) {
  const CrawlPolicy p = crawlPolicy();
  PageText last;
  for (int attempt = 0;; ++attempt) {
    if (crawl.stopped()) return {PageEnd::kStopped, {}, {}};
    std::string headers;
    web::FetchOptions options;
    options.returnedHeaders = &headers;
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

PageText readHomePage(const Crawl& crawl, const std::string& address) {
  return readPage(crawl, address, [](std::string_view) { return true; });
}

PageText readListingPage(const Crawl& crawl, const std::string& address) {
  return readPage(crawl, address, isListingPage);
}

}  // namespace luxi::shop
