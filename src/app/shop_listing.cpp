#include "app/shop_listing.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/console.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "shop/category_filter.h"
#include "shop/page_reading.h"
#include "shop/query_controls.h"
#include "text/gbk.h"

namespace luxi::app {
namespace {

struct QueryJob {
  std::atomic<bool> done{false};
  shop::QueryOutcome outcome;  // written by the job before done, read after it
};

// "listing: 3/24 pages, 60 items": pages read of those planned so far, and the items found.
std::string listingProgress() {
  auto& s = shell::sharedState();
  std::size_t planned = 0, taken = 0, items = 0;
  {
    std::lock_guard lock(s.pageLock);
    planned = s.pageList.size();
    for (const shell::PageRecord& page : s.pageList) taken += page.status.empty() ? 0 : 1;
  }
  {
    std::lock_guard lock(s.listLock);
    items = s.itemStore.size();
  }
  const auto busy = static_cast<std::size_t>(std::max(0, static_cast<int>(s.workerCount)));
  const std::size_t read = taken > busy ? taken - busy : 0;
  return "listing: " + std::to_string(read) + "/" + std::to_string(planned) + " pages, " +
         std::to_string(items) + " items";
}

// Runs the query on a thread of its own, as the window's click would, so that Ctrl-C is heard
// meanwhile: the first one stops the query as "暂停" does (once its button reads so).
shop::QueryOutcome runQueryHeard(const std::string& gbkName, bool byCategory, bool& stopped,
                                 const std::string& command) {
  auto job = std::make_shared<QueryJob>();
  std::thread([job, gbkName, byCategory] {
    try {
      job->outcome = shop::runQuery(gbkName, byCategory);
    } catch (...) {
      // A worker never takes the program down; the query counts as not started.
    }
    job->done = true;
  }).detach();

  Console& console = Console::instance();
  while (!job->done) {
    if (interrupted() && !stopped && shop::stopQuery()) {
      stopped = true;
      console.line(command + ": stopping the listing; the items found so far are kept "
                             "(Ctrl-C again ends at once)");
    }
    console.progressText(listingProgress());
    pause();
  }
  console.progressText(listingProgress());
  console.endStatus();
  return job->outcome;
}

// Selects the tree's node named `gbkName` (its own name, else its path: 女装/其他), which refills
// the item list with its items; false when the tree has no such node.
bool selectCategory(const std::string& gbkName) {
  shell::CategoryTree& tree = shell::windowState().categoryTree();
  const int position = tree.find(gbkName);
  if (position < 0) return false;
  tree.select(position);
  return true;
}

// The path of every node of the tree, one a line.
std::string categoryPaths() {
  shell::CategoryTree& tree = shell::windowState().categoryTree();
  std::string paths;
  for (int i = 0; i < tree.nodeCount(); ++i)
    paths += std::string(paths.empty() ? "" : "\n") + "  " + text::utf8FromGbk(tree.path(i));
  return paths;
}

}  // namespace

ShopListing listShop(const ShopRequest& request, const std::string& command) {
  shop::registerQueryCommands();
  Console& console = Console::instance();
  bool stopped = false;
  const shop::QueryOutcome outcome =
      runQueryHeard(text::gbk(request.name), request.byCategory || !request.category.empty(), stopped, command);
  ShopListing listing;
  switch (outcome.end) {
    case shop::QueryEnd::kFinished:
      break;
    case shop::QueryEnd::kNoShop:
    case shop::QueryEnd::kBlocked:
      return listing;  // the window's message has been shown
    case shop::QueryEnd::kBusy:
      console.line(command + ": the query could not start");
      return listing;
  }
  if (!request.category.empty() && !selectCategory(text::gbk(request.category))) {
    console.line(command + ": the shop has no category \"" + request.category + "\"; its categories:\n" +
                 categoryPaths());
    return listing;
  }
  // After a stop, workers that were still reading a page added their rows below the crawl's final
  // refill, with three columns only; every worker has ended now, so one more refill lists them too.
  shop::runCategoryFilter(shop::FilterForm::kCountLabel);
  if (outcome.pagesGivenUp > 0)
    console.line(command + ": " + std::to_string(outcome.pagesGivenUp) +
                 (outcome.pagesGivenUp == 1 ? " listing page" : " listing pages") +
                 " given up; their items are missing");
  if (outcome.capped)
    console.line(command + ": more than " + std::to_string(shop::kMaxPlannedPages) +
                 " listing pages; only the first " + std::to_string(shop::kMaxPlannedPages) +
                 " were read, the items of the others are missing");
  listing.listed = true;
  listing.whole = !stopped && outcome.pagesGivenUp == 0 && !outcome.capped;
  return listing;
}

}  // namespace luxi::app
