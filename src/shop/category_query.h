#pragma once
// The category query: on the query's thread, reads the shop's home page, shows its categories as
// the tree of the category window and plans one first listing page per category, then runs
// the crawl dispatcher; a home page without categories falls back to the all-items plan. The
// block page, or a home page that cannot be read, ends the query telling so: a home page not read
// is never taken for one without categories.

#include <memory>
#include <string>
#include <string_view>

#include "shop/crawl.h"

namespace luxi::shop {

// Returns when the query has ended. Query thread.
void categoryQuery(const std::shared_ptr<Crawl>& crawl, const std::string& shopAddress);

// Reads the home page's flat category list and its category groups into the tree and the crawl's
// page list, each page tagged with its node; returns the number of flat categories plus the number
// of groups. The top node is the heading, or allCategoriesNode() above the categories when the home
// page has none. Then selects the top node and shows the category window docked.
int readCategories(Crawl& crawl, std::string_view homePage);

// "全部分类>>": the tree's top node when it is not a category of the shop.
const std::string& allCategoriesNode();

}  // namespace luxi::shop
