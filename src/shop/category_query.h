#pragma once
// The category query: on a thread of its own, reads the shop's home page, shows its categories as
// the tree of the category window and plans one first listing page per category, then hands off
// to the crawl dispatcher; a home page without categories falls back to the all-items plan, the
// block page ends the query with its message.

#include <string>
#include <string_view>

namespace luxi::shop {

// Starts the query's thread with its own copy of the shop address. The query counts as running
// work until its crawl has ended or it met the block page; false when the thread could not start.
bool startCategoryQuery(const std::string& shopAddress);
bool categoryQueryRunning();
// Whether the last category query met the block page.
bool categoryQueryBlocked();

// Reads the home page's flat category list and its category groups into the tree and the page
// list, each page tagged with its node; returns the number of flat categories plus the number of
// groups. The top node is the heading, or allCategoriesNode() above the categories when the home
// page has none. Then selects the top node and shows the category window docked.
int readCategories(std::string_view homePage);

// "全部分类>>": the tree's top node when it is not a category of the shop.
const std::string& allCategoriesNode();

}  // namespace luxi::shop
