#pragma once
// One query's crawl: the state its query thread, its dispatcher and its listing workers share, from
// the click that starts the query to the query's end. Each query gets a new object, made with the
// query's request; a worker holds the object of its own crawl, so nothing it does late can reach the
// next query's counts or pages, and the shop history records from the crawl's own request and the
// address its search found, never from what the window shows by then.
//
// Every member is changed under the object's one mutex, in short steps; the wake signal is raised
// whenever a worker ends, the query is stopped or the query ends, so the dispatcher and the
// callers that wait for the query's end never poll shared flags.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/backoff.h"
#include "web/page_fetcher.h"
#include "web/wake_signal.h"

namespace luxi::shop {

// One listing page of a crawl, in the page list.
struct PageRecord {
  std::string category;
  std::string subcategory;
  std::string pageAddress;
  std::string status;  // empty while untaken; taken once never reset
  int node = -1;       // id of the category tree's node the page lists; -1: the whole shop
};

// How a query came to its end.
enum class QueryEnd {
  kFinished,     // every planned page was read or given up and told ("查询完毕。…")
  kStopped,      // 暂停, or the block page met by the crawl: the items read so far are kept
  kNoShop,       // the search answered and named no shop
  kSearchFailed, // the search could not reach the marketplace, or got no search answer
  kHomeNotRead,  // the shop's home page could not be read (分类查)
  kBlocked,      // the block page or the verification page: the items read before it are kept
  kBusy,         // refused: work of an earlier query, or an export, is still running
};

// What the user asked for: the shop's name (GBK, without the white space around it) and which query.
struct QueryRequest {
  std::string shopName;
  bool byCategory = false;
  // The caller tells the query's end itself (a queue's row): no closing box, but for the
  // marketplace's refusal, which stops everything after it too.
  bool quiet = false;
};

// How one crawl works through its pages: how many listing workers read at once, how often a page
// not read is tried again and how long it waits before each try.
struct CrawlPolicy {
  int workerSlots = 2;
  int retries = 3;
  web::Backoff pauses{.firstMs = 500, .growth = 2};
};

class Crawl {
 public:
  explicit Crawl(QueryRequest request = {}, CrawlPolicy policy = defaultPolicy())
      : request_(std::move(request)), policy_(policy) {}

  // The policy a new crawl takes. Any thread; a crawl keeps the one it was made with.
  static void setDefaultPolicy(CrawlPolicy policy);
  static CrawlPolicy defaultPolicy();

  const QueryRequest& request() const { return request_; }
  const CrawlPolicy& policy() const { return policy_; }
  // How the crawl reads each of its pages: an HTML page, whole only with its closing part, kept to
  // the marketplace's hosts and looked at for the block page, tried again by the policy; a stop of
  // the crawl abandons the request in flight (the stop check the fetcher is given with it).
  web::ReadPolicy readPolicy() const;
  web::StopCheck stopCheck() const;
  // Whether the page record is the first page of its listing, whose page count plans the others.
  static bool isFirstPage(const PageRecord& page);
  // The shop's home page address, once the search found it; empty before.
  void setShopAddress(std::string address);
  std::string shopAddress() const;

  struct Counts {
    int planned = 0;       // pages in the page list
    int read = 0;          // pages read
    int givenUp = 0;       // pages given up after their last try
    int countUnknown = 0;  // listings whose first page was given up: their page count is unknown
    int busy = 0;          // workers still running
    bool capped = false;   // the planned pages hit kMaxPlannedPages
    bool blocked = false;  // the crawl met the block page
    bool verification = false;  // with blocked: it was the verification page
  };

  // Any thread. No worker starts after a stop; reads in flight look at stopped() and give up.
  void stop();
  bool stopped() const;
  // Whether stop() was called: the user's stop, not the block page's.
  bool stopAsked() const;
  // The block page, or the verification page, ends the crawl as a stop does; its end tells which
  // page it was instead (the first one met, when workers meet both).
  void stopAtBlockPage(bool verification = false);

  // Appends a page record to the page list; false, appending nothing, past kMaxPlannedPages.
  bool plan(const PageRecord& page);
  // Appends a page its planner read itself, taken and counted read; false as plan() is.
  bool planRead(const PageRecord& page);
  // Appends pages 2 to `count` of the listing at `first` (its address without "&pageNum=").
  void planFurtherPages(const PageRecord& first, int count);

  // The dispatcher's step: marks the first untaken page taken and counts a busy worker for it;
  // nothing when the crawl is stopped, every worker slot of its policy is busy or no page is
  // untaken.
  std::optional<PageRecord> take();
  // What became of a worker's page.
  enum class PageFate { kRead, kGivenUp, kAbandoned /* the crawl was stopped while it was read */ };
  // A worker's end: counted off with its page's fate (a first page given up also leaves its
  // listing's page count unknown); wakes the dispatcher.
  void workerEnded(PageFate fate, bool firstPage);
  // A page that was not handed to a worker after all (its thread could not start).
  void untake();
  // The all-items plan's own fetch of the first page, given up: its page and its page count lost.
  void planFetchGivenUp();
  void noteCapped();
  // True the first time only: the cap is told once per crawl.
  bool firstCapNote();

  // Whether the dispatcher still has work: a page untaken (unless stopped) or a worker busy.
  bool dispatching() const;
  Counts counts() const;

  // The query's end, set once by whoever ends it; ended() is true from then on.
  void finish(QueryEnd end);
  bool ended() const;
  QueryEnd end() const;
  // Raised on a worker's end and a stop: the dispatcher's one wake signal.
  web::WakeSignal& wake() { return wake_; }
  // The dispatcher's wait for the next change: a worker's end or a stop wakes it at once, and it
  // looks again after a while whatever happened.
  void waitForChange();
  // Raised at the query's end, for a caller that waits for it.
  web::WakeSignal& endedSignal() { return ended_; }
  // A further signal raised with every change a watcher shows (a page planned, read or given up, a
  // stop, the end), so the command line redraws its progress without polling. Any thread; a worker
  // that raises it holds it meanwhile, so a watcher gone after setWatcher(nullptr) is never touched.
  void setWatcher(std::shared_ptr<web::WakeSignal> watcher);

 private:
  const QueryRequest request_;
  const CrawlPolicy policy_;
  mutable std::mutex mutex_;
  std::string shopAddress_;
  web::WakeSignal wake_;
  web::WakeSignal ended_;
  std::mutex watcherMutex_;
  std::shared_ptr<web::WakeSignal> watcher_;
  void tellWatcher();
  std::vector<PageRecord> pages_;
  Counts counts_;
  bool stopped_ = false;
  bool stopAsked_ = false;
  bool capTold_ = false;
  std::optional<QueryEnd> end_;
};

// The crawl of the query started last; null before the first start. Any thread.
std::shared_ptr<Crawl> currentCrawl();
// Makes a new crawl of `request` the current one (at a query's start) and returns it.
std::shared_ptr<Crawl> beginCrawl(QueryRequest request);

}  // namespace luxi::shop
