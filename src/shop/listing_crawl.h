#pragma once
// The listing crawl: the page list is worked through by at most two listing workers, each taking one
// untaken page, showing its items as rows of the item list at once and storing them with their
// category in the item store; a category's first page adds that category's further pages. The crawl
// dispatcher runs on the UI thread and keeps the two worker slots busy, waking as soon as a worker
// ends; at the end it restores the controls, refills the item list through the category filter
// (each link once), waits for the last worker and shows "查询完毕。".
//
// Threads: the all-items plan runs on the thread of its query (the UI thread for the item-only
// query, the category query's own thread otherwise); handOffToDispatcher() runs the dispatcher on
// the UI thread and returns when the crawl has ended. Workers take the page lock for a page claim,
// an expansion or their end check, and the list lock for appending one page's rows and records.
//
// A listing page that cannot be read (no reply, an error status, the block page) is tried again
// after a growing pause; after the last try it is given up with an error line in the run log that
// names its address, and the closing message tells how many pages were given up.

#include <string>

#include "web/wake_signal.h"

namespace luxi::shop {

// How often a listing page is tried again and how long the first pause is (it doubles each time).
struct CrawlPolicy {
  int retries = 3;
  int firstPauseMs = 500;
};
void setCrawlPolicy(CrawlPolicy policy);
CrawlPolicy crawlPolicy();

// Plans every listing page of the shop at `shopAddress` ("所有宝贝"), puts the single node
// "全部分类>>" into the category tree and hands off to the dispatcher; returns when the crawl ended.
void allItemsPlan(const std::string& shopAddress);

// Runs the crawl dispatcher on the UI thread (directly when already on it, or when no UI thread
// runner is installed) and returns when it has returned. Never call it holding a lock.
void handOffToDispatcher();

// What the last crawl came to. Reset when a query starts.
struct CrawlReport {
  bool dispatching = false;  // the dispatcher has not returned yet
  int pagesGivenUp = 0;      // listing pages given up after their last try
  bool capped = false;       // the planned pages hit kMaxPlannedPages
};
CrawlReport crawlReport();
void resetCrawlReport();

// Ends a dispatcher's wait at once (a stop, so the end steps come without delay).
void wakeDispatcher();

// Raised when a query has come to its end: the dispatcher returned, or the category query met the
// block page. For callers that wait for a whole query (the command line, tests).
web::WakeSignal& queryEnded();

// The planned pages reached kMaxPlannedPages and more were left out: told once per query in the run
// log, and in the closing message and the report.
void noteCapped();

// The closing message of a crawl that gave up `pagesGivenUp` pages and was `capped` (GBK):
// "查询完毕。" alone for neither.
std::string crawlEndMessage(int pagesGivenUp, bool capped = false);

}  // namespace luxi::shop
