/*
 * Copies the item store's records under the store's lock into history items, each keyed by the
 * item id taken from its link, and hands them to the recorder with the crawl's shop name and the
 * identity of its searched address. The lock is held only for the copy; the recorder is called
 * after it is released, and an empty store records nothing.
 */
#include "shop/shop_history.h"

#include <mutex>
#include <vector>

#include "history/recorder.h"
#include "model/item_store.h"
#include "text/text.h"
#include "web/marketplace.h"

namespace luxi::shop {

void recordListedItems(const Crawl& crawl) {
  history::Recorder* recorder = history::recorder();
  if (!recorder) return;
  auto& s = model::itemStore();
  history::Shop shop{crawl.request().shopName, web::marketplace::shopIdentity(crawl.shopAddress())};
  std::vector<history::Item> items;
  {
    std::lock_guard lock(s.lock);
    items.reserve(s.records.size());
    for (const model::ItemRecord& r : s.records)
      items.push_back({text::itemIdOf(r.link), r.title, r.price});
  }
  if (!items.empty()) recorder->recordListed(std::move(shop), std::move(items));
}

}  // namespace luxi::shop
