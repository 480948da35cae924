/*
 * Turns a query's state into what the window shows: the two query buttons' captions and enabled
 * state, the status line, run-log error lines and the closing message. showQueryRunning sets the
 * controls at the start, showQueryStopping when a stop is asked, and showIdleControls at the end.
 * endQuery (for an end before the crawl) and endCrawl (after the dispatcher's end steps) both call
 * crawl.finish as their last step, after the controls and the message. The message builders read
 * only the Counts they are passed, plus the item or row count.
 */
#include "shop/query_presenter.h"

#include <algorithm>

#include "model/status_line.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "shop/shop_page_parsers.h"
#include "text/gbk.h"
#include "web/marketplace.h"
#include "web/page_fetcher.h"

namespace luxi::shop {
namespace {

namespace control = model::control;
using model::windowState;
using text::gbk;

// Built once on first use and shared by both buttons, which show it while their query runs.
const std::string& stopCaption() {
  static const std::string s = gbk("暂停");
  return s;
}

// Built once from kMaxPlannedPages; the cap's log line, the end message and the stop message all
// append this same text.
const std::string& capText() {
  static const std::string n = std::to_string(kMaxPlannedPages);
  static const std::string s = gbk("店铺的宝贝列表页超过") + n + gbk("页，只读取前") + n + gbk("页。");
  return s;
}

void logError(const std::string& gbkLine) { windowState().runLog().addLine(model::LogIcon::Error, gbkLine); }

// The end of a search that got replies but no search answer, told as what came instead: the
// marketplace busy or asking for a login, or 超时, 重定向循环, 错误状态 500, ...
std::string notAnsweringMessage(const std::string& why) {
  // Builds a PageRead that has only its outcome set, so whyNotRead gives that outcome's own words;
  // the search's `why` is then compared with them to pick a specific message.
  const auto wordsOf = [](web::ReadOutcome outcome) {
    web::PageRead read;
    read.outcome = outcome;
    return web::whyNotRead(read);
  };
  static const std::string busy = wordsOf(web::ReadOutcome::busyPage);
  static const std::string login = wordsOf(web::ReadOutcome::loginPage);
  static const std::string notThePage = wordsOf(web::ReadOutcome::notThePage);
  if (why == busy) return gbk("淘宝网繁忙，店铺搜索没有完成，请稍后再试。");
  if (why == login) return gbk("淘宝网需要登录，店铺搜索没有完成，请稍后再试。");
  // An empty `why`, or the not-the-page words, is told as "not a search result page"; any other
  // reason is quoted inside the brackets as it came.
  const std::string what = why.empty() || why == notThePage ? gbk("不是搜索结果页") : why;
  return gbk("淘宝网没有正常应答（") + what + gbk("），店铺搜索没有完成，请稍后再试。");
}

}  // namespace

const std::string& itemOnlyIdleCaption() {
  static const std::string s = gbk("不分类查");
  return s;
}

const std::string& categoryIdleCaption() {
  static const std::string s = gbk("分类查");
  return s;
}

void showQueryRunning(const QueryRequest& request) {
  model::WindowState& window = windowState();
  model::clearStatusLine();
  // Only the clicked kind's button becomes the stop button; the other kind is disabled. The timer
  // period set here is set back to 0 only by showIdleControls.
  if (request.byCategory) {
    window.setCaption(control::kCategoryQuery, stopCaption());
    window.setVisible(control::kQueryLabel, true);
    window.setTimerPeriod(500);
    window.setEnabled(control::kItemOnlyQuery, false);
  } else {
    // Every item is listed: no category tree to show.
    if (window.categoryWindowVisible()) window.hideCategoryWindow();
    window.setCaption(control::kItemOnlyQuery, stopCaption());
    window.setEnabled(control::kCategoryQuery, false);
  }
  // Download stays disabled for the whole query, stop included; only showIdleControls enables it
  // again.
  window.setEnabled(control::kDownload, false);
}

void showQueryProgress(const Crawl::Counts& counts, int itemsFound) {
  windowState().setCaption(control::kStatusLabel,
                           gbk("正在读取：第" + std::to_string(counts.read) + "/" + std::to_string(counts.planned) +
                               "页，已找到" + std::to_string(itemsFound) + "个宝贝"));
}

void showQueryRead(const Crawl::Counts& counts, int itemsListed) {
  windowState().setCaption(control::kStatusLabel,
                           gbk("已读取" + std::to_string(counts.read) + "/" + std::to_string(counts.planned) +
                               "页，共" + std::to_string(itemsListed) + "个宝贝"));
}

std::string newItemsText(int total, int fresh) {
  // Empty for a total of 0 or less, so showNewItems leaves the status line unchanged. Example:
  // total 120 and fresh 0 gives the "no new items" text; fresh 5 gives "共120个宝贝，其中5个是新宝贝".
  if (total <= 0) return {};
  if (fresh <= 0) return gbk("没有新宝贝（共" + std::to_string(total) + "个宝贝都已导出过）");
  return gbk("共" + std::to_string(total) + "个宝贝，其中" + std::to_string(fresh) + "个是新宝贝");
}

void showNewItems(int total, int fresh) {
  if (const std::string told = newItemsText(total, fresh); !told.empty())
    windowState().setCaption(control::kStatusLabel, told);
}

// Restores only the stopped kind's button. Download and the timer keep their running state until
// the end steps call showIdleControls.
void showQueryStopping(const QueryRequest& request) {
  model::WindowState& window = windowState();
  if (request.byCategory) {
    window.setCaption(control::kCategoryQuery, categoryIdleCaption());
    window.setVisible(control::kQueryLabel, false);
    window.setEnabled(control::kItemOnlyQuery, true);
  } else {
    window.setCaption(control::kItemOnlyQuery, itemOnlyIdleCaption());
    window.setEnabled(control::kCategoryQuery, true);
  }
}

void showIdleControls() {
  model::WindowState& window = windowState();
  window.setEnabled(control::kCategoryQuery, true);
  window.setEnabled(control::kItemOnlyQuery, true);
  window.setEnabled(control::kDownload, true);
  window.setVisible(control::kQueryLabel, false);
  window.setTimerPeriod(0);
  window.setCaption(control::kCategoryQuery, categoryIdleCaption());
  window.setCaption(control::kItemOnlyQuery, itemOnlyIdleCaption());
}

void tellWorkStillRunning() { runtime::showMessage(gbk("请等待所有线程结束。")); }

void endQuery(Crawl& crawl, QueryEnd end, const std::string& gbkMessage, const std::string& gbkCaption) {
  showIdleControls();
  // An empty message posts nothing. A quiet request suppresses every message except the block
  // page's, which is always posted.
  if (!gbkMessage.empty() && (!crawl.request().quiet || end == QueryEnd::kBlocked))
    runtime::postMessage(gbkMessage, gbkCaption);
  // Last, so that a waiter woken by the end finds the controls already idle.
  crawl.finish(end);
}

bool searchEndsQuery(Crawl& crawl, const SearchResult& found) {
  const auto logWhy = [&found](const char* what) { logError(gbk(what) + found.why); };
  // Returns false only for kFound. Every other end finishes the query here. For kStopped, nothing
  // has been planned yet, so crawlStopMessage gives its "no listing page read yet" text.
  switch (found.end) {
    case SearchEnd::kFound:
      return false;
    case SearchEnd::kNoShop:
      endQuery(crawl, QueryEnd::kNoShop, gbk("没有找到您要查询的店铺。"));
      return true;
    case SearchEnd::kUnreachable:
      logWhy("店铺搜索未能连接到淘宝网：");
      endQuery(crawl, QueryEnd::kSearchFailed, gbk("无法连接到淘宝网，店铺搜索没有完成，请检查网络后再试。"));
      return true;
    case SearchEnd::kNotAnswering: {
      logWhy("店铺搜索没有得到搜索结果页：");
      endQuery(crawl, QueryEnd::kSearchFailed, notAnsweringMessage(found.why));
      return true;
    }
    case SearchEnd::kBlocked:
      logRefusal(found.verification);
      endQuery(crawl, QueryEnd::kBlocked, web::marketplace::refusalMessage(found.verification), gbk("提示"));
      return true;
    case SearchEnd::kStopped:
      endQuery(crawl, QueryEnd::kStopped, crawlStopMessage(crawl.counts(), 0));
      return true;
  }
  // Reached only with a value outside the enum; that value is treated as ending the query.
  return true;
}

void endQueryHomeNotRead(Crawl& crawl, const std::string& shopAddress, const std::string& gbkWhy) {
  logError(gbk("店铺首页未能读取：") + shopAddress + gbk("（") + gbkWhy + gbk("）"));
  endQuery(crawl, QueryEnd::kHomeNotRead, gbk("未能读取店铺首页，查询已结束，详见运行日志。"));
}

void logPageGivenUp(const std::string& address, const std::string& gbkWhy) {
  std::string line = gbk("宝贝列表页未能读取，已放弃：") + address;
  if (!gbkWhy.empty()) line += gbk("（") + gbkWhy + gbk("）");
  logError(line);
}

void tellCapOnce(Crawl& crawl) {
  // capped is checked first, so firstCapNote is used up only once the cap is hit. Each first page
  // calls this, but the line is logged once.
  if (crawl.counts().capped && crawl.firstCapNote()) logError(capText());
}

void logRefusal(bool verification) {
  logError(gbk(verification ? "查询已停止：淘宝网需要验证。" : "查询已停止：淘宝网拒绝访问。"));
}

void endCrawl(Crawl& crawl, const FilterCounts& listed, int rowsListed) {
  const Crawl::Counts counts = crawl.counts();
  // The status line shows the filter's new-item count only when the new-only filter is on and
  // found items; otherwise it shows pages read of planned.
  if (listed.newOnly && listed.total > 0)
    showNewItems(listed.total, listed.listed);
  else
    showQueryRead(counts, rowsListed);
  // Blocked is checked before stopped, because stopAtBlockPage also makes stopped() true. Its
  // message ignores `quiet`, unlike the other two branches.
  if (counts.blocked) {
    logRefusal(counts.verification);
    runtime::postMessage(web::marketplace::refusalMessage(counts.verification), gbk("提示"));
    crawl.finish(QueryEnd::kBlocked);
  } else if (crawl.stopped()) {
    if (!crawl.request().quiet) runtime::postMessage(crawlStopMessage(counts, rowsListed));
    crawl.finish(QueryEnd::kStopped);
  } else {
    if (!crawl.request().quiet) runtime::postMessage(crawlEndMessage(counts, rowsListed));
    crawl.finish(QueryEnd::kFinished);
  }
}

std::string crawlEndMessage(const Crawl::Counts& counts, int items) {
  if (counts.givenUp == 0 && counts.countUnknown == 0)
    return gbk("查询完毕。") + (counts.capped ? capText() : std::string());
  // Not complete, so not "查询完毕": what is missing, about how much, and what to do.
  std::string message = gbk("查询结束，");
  if (counts.givenUp > 0) {
    // The pages read tell how full a page is; with none read, a full page.
    const long long perPage = counts.read > 0 ? (items + counts.read / 2) / counts.read : kItemsPerListingPage;
    message += gbk("有") + std::to_string(counts.givenUp) + gbk("页未能读取（缺少约") +
               std::to_string(std::max<long long>(1, counts.givenUp * perPage)) + gbk("个宝贝），");
  }
  if (counts.countUnknown > 0)
    message += gbk(counts.givenUp > 0 ? "另有" : "有") + std::to_string(counts.countUnknown) +
               gbk("个分类的页数未知，");
  message += gbk("请稍后再查。");
  if (counts.capped) message += capText();
  return message;
}

std::string crawlStopMessage(const Crawl::Counts& counts, int items) {
  // planned is 0 when the stop came before any listing page was planned, as during the search.
  if (counts.planned == 0) return gbk("查询已停止：还没有读取宝贝列表页。");
  std::string message = gbk("查询已停止：已读取") + std::to_string(counts.read) + "/" +
                        std::to_string(counts.planned) + gbk("页，共") + std::to_string(items) +
                        gbk("个宝贝。");
  if (counts.capped) message += capText();
  if (counts.givenUp > 0)
    message += gbk("有") + std::to_string(counts.givenUp) + gbk("页未能读取，详见运行日志。");
  return message;
}

}  // namespace luxi::shop
