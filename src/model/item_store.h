#pragma once
// The item store: every item the crawls of the program found and every item added by link, in the
// order they came, created on first use and living until the process ends (workers may use it
// while the process ends). The category filter refills the item list from it.

#include <mutex>
#include <string>
#include <vector>

namespace luxi::model {

// One item in the item store: found by a crawl, or added by link (no category, node -1).
struct ItemRecord {
  std::string category;
  std::string subcategory;
  std::string link;
  std::string price;
  std::string title;
  int node = -1;  // copied from the page record: the node that lists it besides the top node
};

struct ItemStore {
  std::vector<ItemRecord> records;  // guarded by lock
  // Held only for short steps: adding a page's items, copying or filtering the records.
  std::mutex lock;
};

// The program's item store.
ItemStore& itemStore();

}  // namespace luxi::model
