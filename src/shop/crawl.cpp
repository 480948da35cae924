/*
 * Holds one query's crawl: the planned listing pages, plus counts and stop and end flags, all
 * under mutex_. A page waits while its status is empty and carries the taken status once handed
 * out. The dispatcher takes pages up to the policy's worker slots, and workers report back through
 * workerEnded or untake. Each change raises the watcher outside the lock, and changes the
 * dispatcher waits for raise wake_ too.
 */
#include "shop/crawl.h"

#include <algorithm>
#include <utility>

#include "shop/shop_page_parsers.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::shop {
namespace {

// The longest the dispatcher sleeps between looks; every change it waits for wakes it at once.
constexpr int kDispatchLookMs = 1000;

std::mutex policyMutex;
CrawlPolicy& defaultPolicyOf() {
  static CrawlPolicy p;
  return p;
}

std::mutex currentMutex;
std::shared_ptr<Crawl>& current() {
  static auto* c = new std::shared_ptr<Crawl>;  // workers may outlive main's statics
  return *c;
}

const std::string& takenStatus() {
  static const std::string s = text::gbk("已查");
  return s;
}

}  // namespace

void Crawl::setDefaultPolicy(CrawlPolicy policy) {
  std::lock_guard lock(policyMutex);
  defaultPolicyOf() = policy;
}

CrawlPolicy Crawl::defaultPolicy() {
  std::lock_guard lock(policyMutex);
  return defaultPolicyOf();
}

// Tries count the first read as well: retries 2 gives tries 3.
web::ReadPolicy Crawl::readPolicy() const {
  web::ReadPolicy policy;
  policy.tries = policy_.retries + 1;
  policy.pauses = policy_.pauses;
  policy.form = web::ReplyForm::html;
  policy.lookForBlockPage = true;
  policy.addressRule = web::AddressRule::marketplacePage;
  return policy;
}

web::StopCheck Crawl::stopCheck() const {
  // Captures this, so the check must not be called after the crawl is gone.
  return [this] { return stopped(); };
}

// planFurtherPages appends "&pageNum=" to later pages, so an address without it marks page one.
bool Crawl::isFirstPage(const PageRecord& page) { return !text::contains(page.pageAddress, "&pageNum="); }

void Crawl::waitForChange() { wake_.wait(kDispatchLookMs); }

void Crawl::setWatcher(std::shared_ptr<web::WakeSignal> watcher) {
  {
    std::lock_guard lock(watcherMutex_);
    watcher_ = std::move(watcher);
  }
  tellWatcher();
}

// Copies the watcher under its own lock and raises it outside, so raising holds no lock of the
// crawl.
void Crawl::tellWatcher() {
  std::shared_ptr<web::WakeSignal> watcher;
  {
    std::lock_guard lock(watcherMutex_);
    watcher = watcher_;
  }
  if (watcher) watcher->raise();
}

void Crawl::setShopAddress(std::string address) {
  std::lock_guard lock(mutex_);
  shopAddress_ = std::move(address);
}

std::string Crawl::shopAddress() const {
  std::lock_guard lock(mutex_);
  return shopAddress_;
}

void Crawl::stop() {
  {
    std::lock_guard lock(mutex_);
    // Sets stopAsked_ as well, unlike stopAtBlockPage, so stopAsked tells a requested stop from a
    // block page.
    stopped_ = true;
    stopAsked_ = true;
  }
  wake_.raise();
  tellWatcher();
}

bool Crawl::stopAsked() const {
  std::lock_guard lock(mutex_);
  return stopAsked_;
}

void Crawl::stopAtBlockPage(bool verification) {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Only the first block page's verification flag is kept.
    if (!counts_.blocked) counts_.verification = verification;
    counts_.blocked = true;
  }
  wake_.raise();
  tellWatcher();
}

bool Crawl::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool Crawl::plan(const PageRecord& page) {
  {
    std::lock_guard lock(mutex_);
    // At kMaxPlannedPages the page is refused and capped is set; planned always equals the list
    // size.
    if (pages_.size() >= static_cast<std::size_t>(kMaxPlannedPages)) {
      counts_.capped = true;
      return false;
    }
    pages_.push_back(page);
    counts_.planned = static_cast<int>(pages_.size());
  }
  tellWatcher();
  return true;
}

bool Crawl::planRead(const PageRecord& page) {
  {
    std::lock_guard lock(mutex_);
    if (pages_.size() >= static_cast<std::size_t>(kMaxPlannedPages)) {
      counts_.capped = true;
      return false;
    }
    pages_.push_back(page);
    // Marks the page taken and counts it read, so take never hands it to a worker.
    pages_.back().status = takenStatus();
    counts_.planned = static_cast<int>(pages_.size());
    ++counts_.read;
  }
  tellWatcher();
  return true;
}

void Crawl::planFurtherPages(const PageRecord& first, int count) {
  // Plans pages 2 to count: count 3 adds &pageNum=2 and &pageNum=3. Stops at the first page the
  // cap refuses; a count below 2 plans nothing.
  for (int i = 2; i <= count; ++i)
    if (!plan({first.category, first.subcategory, first.pageAddress + "&pageNum=" + std::to_string(i), {},
               first.node}))
      return;
}

std::optional<PageRecord> Crawl::take() {
  std::lock_guard lock(mutex_);
  // Nothing while stopped or while busy workers fill every slot; otherwise the first waiting page
  // in plan order, returned as a copy.
  if (stopped_ || counts_.busy >= policy_.workerSlots) return std::nullopt;
  const auto it = std::find_if(pages_.begin(), pages_.end(),
                               [](const PageRecord& r) { return r.status.empty(); });
  if (it == pages_.end()) return std::nullopt;
  it->status = takenStatus();
  ++counts_.busy;
  return *it;
}

void Crawl::workerEnded(PageFate fate, bool firstPage) {
  {
    std::lock_guard lock(mutex_);
    --counts_.busy;
    if (fate == PageFate::kRead) ++counts_.read;
    if (fate == PageFate::kGivenUp) {
      ++counts_.givenUp;
      // A first page given up leaves its node's page count unknown.
      if (firstPage) ++counts_.countUnknown;
    }
  }
  wake_.raise();
  tellWatcher();
}

// For a taken page whose worker never ran: its status stays taken, so it is never handed out
// again.
void Crawl::untake() {
  {
    std::lock_guard lock(mutex_);
    --counts_.busy;
    // Given up like a page whose thread ran and failed: it is not tried again by this crawl.
    ++counts_.givenUp;
  }
  wake_.raise();
  tellWatcher();
}

void Crawl::planFetchGivenUp() {
  {
    std::lock_guard lock(mutex_);
    ++counts_.givenUp;
    ++counts_.countUnknown;
  }
  tellWatcher();
}

void Crawl::noteCapped() {
  std::lock_guard lock(mutex_);
  counts_.capped = true;
}

bool Crawl::firstCapNote() {
  std::lock_guard lock(mutex_);
  return !std::exchange(capTold_, true);
}

bool Crawl::dispatching() const {
  std::lock_guard lock(mutex_);
  // Busy workers keep the crawl dispatching even after a stop; waiting pages count only while not
  // stopped.
  if (counts_.busy > 0) return true;
  return !stopped_ && std::any_of(pages_.begin(), pages_.end(),
                                  [](const PageRecord& r) { return r.status.empty(); });
}

Crawl::Counts Crawl::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

void Crawl::finish(QueryEnd end) {
  {
    std::lock_guard lock(mutex_);
    // The first end wins; later calls only wake the waiters again.
    if (!end_) end_ = end;
  }
  wake_.raise();
  ended_.raise();
  tellWatcher();
}

bool Crawl::ended() const {
  std::lock_guard lock(mutex_);
  return end_.has_value();
}

QueryEnd Crawl::end() const {
  std::lock_guard lock(mutex_);
  // kBusy until finish has run.
  return end_.value_or(QueryEnd::kBusy);
}

std::shared_ptr<Crawl> currentCrawl() {
  std::lock_guard lock(currentMutex);
  return current();
}

std::shared_ptr<Crawl> beginCrawl(QueryRequest request) {
  auto crawl = std::make_shared<Crawl>(std::move(request));
  std::lock_guard lock(currentMutex);
  // Replaces the current crawl; holders of the previous one keep it alive.
  current() = crawl;
  return crawl;
}

}  // namespace luxi::shop
