#pragma once
// A shop's items on the command line: the query the window's 不分类查 and 分类查 run, headless, with
// its progress on standard error and Ctrl-C as "暂停"; afterwards the item list shows the items as
// the category filter lists them for the top node of the tree, or for the node asked for. Used by
// `luxi list` and by `luxi export --shop`.

#include <string>
#include <vector>

namespace luxi::shop {
class Crawl;
}

namespace luxi::app {

struct ShopRequest {
  std::string name;      // UTF-8, as typed into the shop name box
  bool byCategory = false;
  std::string category;  // UTF-8; empty: the top node. A category implies byCategory.
  // Only the items never exported before, by any route (the shop history), and those of
  // `keptAsNew` (the links an unfinished export wrote already).
  bool newOnly = false;
  std::vector<std::string> keptAsNew;
};

struct ShopListing {
  bool listed = false;  // the item list holds the items found, each link once
  bool whole = false;   // every listing page was read and the listing was not stopped
  bool blocked = false; // the block page or the verification page ended it: no further work now
  int found = 0;        // the items found, before the new-only filter
};

// Needs startCommand() first. `command` names the command in the lines it prints ("luxi list").
// Nothing listed: no shop found, the block page (each told as the window tells it), or an unknown
// category (told with the categories there are).
ShopListing listShop(const ShopRequest& request, const std::string& command);

// "listing: 3/24 pages, 60 items": pages read of those planned so far, and the items found.
std::string listingProgress(const shop::Crawl& crawl);

}  // namespace luxi::app
