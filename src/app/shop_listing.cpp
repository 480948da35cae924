#include "app/shop_listing.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/console.h"
#include "app/language.h"
#include "export/shop_queue.h"
#include "history/recorder.h"
#include "model/item_store.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "shop/category_filter.h"
#include "shop/query_controls.h"
#include "shop/shop_page_parsers.h"
#include "text/gbk.h"

namespace luxi::app {
namespace {

// Starts the query as the window's click does (it runs on a thread of its own) and hears Ctrl-C
// meanwhile: the first one stops the query as "暂停" does.
shop::QueryOutcome runQueryHeard(const std::string& gbkName, bool byCategory, bool& stopped,
                                 const std::string& command) {
  shop::QueryOutcome outcome;
  // The query's closing words ("查询完毕。") come after its last progress line: what the query
  // posts waits here until the progress is done.
  struct Held {
    std::mutex mutex;
    std::vector<std::string> messages;
  };
  const auto held = std::make_shared<Held>();
  runtime::setMessagePoster([held](const std::string& gbkText, const std::string&) {
    std::lock_guard lock(held->mutex);
    held->messages.push_back(gbkText);
  });
  const auto tellHeld = [&held] {
    runtime::setMessagePoster({});
    std::lock_guard lock(held->mutex);
    for (const std::string& message : held->messages) Console::instance().line(text::utf8FromGbk(message));
    held->messages.clear();
  };
  const std::shared_ptr<shop::Crawl> crawl = shop::startQuery({gbkName, byCategory});
  if (!crawl) {
    tellHeld();
    return outcome;
  }
  Console& console = Console::instance();
  web::WakeSignal& wake = commandWake();
  crawl->setWatcher(commandWatcher());
  for (;;) {
    // Cleared before the look, so a change after it ends the wait below at once.
    wake.clear();
    if (crawl->ended()) break;
    if (interrupted() && !stopped && shop::stopQuery()) {
      stopped = true;
      console.line(Cli::say("%1: stopping the listing; the items found so far are kept "
                            "(Ctrl-C again ends at once)",
                            {command}));
    }
    console.progressText(listingProgress(*crawl));
    // Every change wakes it; the bound only keeps a lost raise from hanging the command.
    wake.waitUntil(web::WakeSignal::Clock::now() + std::chrono::seconds(60));
  }
  crawl->setWatcher(nullptr);
  console.progressText(listingProgress(*crawl));
  console.endStatus();
  tellHeld();
  outcome.end = crawl->end();
  outcome.counts = crawl->counts();
  return outcome;
}

// Selects the tree's node named `gbkName` (its own name, else its path: 女装/其他), which refills
// the item list with its items; false when the tree has no such node.
bool selectCategory(const std::string& gbkName) {
  model::CategoryTree& tree = model::windowState().categoryTree();
  const int position = tree.find(gbkName);
  if (position < 0) return false;
  tree.select(position);
  return true;
}

// The path of every node of the tree, one a line.
std::string categoryPaths() {
  model::CategoryTree& tree = model::windowState().categoryTree();
  std::string paths;
  for (int i = 0; i < tree.nodeCount(); ++i)
    paths += std::string(paths.empty() ? "" : "\n") + "  " + text::utf8FromGbk(tree.path(i));
  return paths;
}

}  // namespace

std::string listingProgress(const shop::Crawl& crawl) {
  const shop::Crawl::Counts counts = crawl.counts();
  std::size_t items = 0;
  {
    auto& s = model::itemStore();
    std::lock_guard lock(s.lock);
    items = s.records.size();
  }
  return Cli::say("listing: %1/%2 pages, %3 items",
                  {std::to_string(counts.read), std::to_string(counts.planned), std::to_string(items)});
}

ShopListing listShop(const ShopRequest& request, const std::string& command) {
  shop::registerQueryCommands();
  Console& console = Console::instance();
  ShopListing listing;
  if (request.newOnly) {
    history::Recorder* recorder = history::recorder();
    if (!recorder || !recorder->available()) {
      // Without it every item would pass for new: the whole shop again, not what was asked.
      console.line(Cli::say("%1: the shop history cannot be read, so new items cannot be told", {command}));
      return listing;
    }
  }
  // The new-only filter is set before the query, so that the crawl's own refill (or the node's)
  // is the one filter run, as the window's check box 只看新宝贝 applies it.
  exporting::setNewOnlyFilter(request.newOnly, request.keptAsNew);
  bool stopped = false;
  const shop::QueryOutcome outcome =
      runQueryHeard(text::gbk(request.name), request.byCategory || !request.category.empty(), stopped, command);
  const shop::Crawl::Counts& counts = outcome.counts;
  listing.blocked = outcome.end == shop::QueryEnd::kBlocked || counts.blocked;
  switch (outcome.end) {
    case shop::QueryEnd::kFinished:
      break;
    case shop::QueryEnd::kStopped:
    case shop::QueryEnd::kBlocked:
      // The items read before the stop or the block page are kept, as the window keeps them.
      console.line(counts.planned == 0
                       ? Cli::say("%1: the listing ended before any listing page was read", {command})
                       : Cli::say("%1: the listing ended early: %2 of %3 listing pages planned were read; the "
                                  "items of the others are missing",
                                  {command, std::to_string(counts.read), std::to_string(counts.planned)}));
      break;
    case shop::QueryEnd::kNoShop:
    case shop::QueryEnd::kSearchFailed:
    case shop::QueryEnd::kHomeNotRead:
      console.line(Cli::say("%1: nothing listed", {command}));  // the window's message has been shown
      return listing;
    case shop::QueryEnd::kBusy:
      console.line(Cli::say("%1: the query could not start", {command}));
      return listing;
  }
  if (!request.category.empty() && !selectCategory(text::gbk(request.category))) {
    console.line(Cli::say("%1: the shop has no category \"%2\"; its categories:\n%3",
                          {command, request.category, categoryPaths()}));
    return listing;
  }
  const shop::FilterCounts filtered = exporting::newOnlyCounts(request.newOnly, listing.found);
  // What --new did, as 只看新宝贝 says it in the status line.
  if (filtered.newOnly && filtered.total > 0)
    console.line(filtered.listed == 0
                     ? Cli::say("%1: nothing new: %2 of %2 items exported before", {command, std::to_string(filtered.total)})
                     : Cli::say("%1: %2 new of %3 items",
                                {command, std::to_string(filtered.listed), std::to_string(filtered.total)}));
  if (counts.givenUp > 0)
    console.line(counts.givenUp == 1 ? Cli::say("%1: 1 listing page given up; their items are missing", {command})
                                     : Cli::say("%1: %2 listing pages given up; their items are missing",
                                                {command, std::to_string(counts.givenUp)}));
  if (counts.countUnknown > 0)
    console.line(counts.countUnknown == 1
                     ? Cli::say("%1: 1 listing's first page given up, so the number of its pages is unknown; "
                                "their items are missing",
                                {command})
                     : Cli::say("%1: %2 listings' first page given up, so the number of its pages is unknown; "
                                "their items are missing",
                                {command, std::to_string(counts.countUnknown)}));
  if (counts.capped)
    console.line(Cli::say("%1: more than %2 listing pages; only the first %2 were read, the items of the "
                          "others are missing",
                          {command, std::to_string(shop::kMaxPlannedPages)}));
  listing.listed = true;
  listing.whole = !stopped && outcome.end == shop::QueryEnd::kFinished && counts.givenUp == 0 &&
                  counts.countUnknown == 0 && !counts.capped;
  return listing;
}

}  // namespace luxi::app
