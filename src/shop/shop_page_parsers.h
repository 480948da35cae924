#pragma once
// What the shop discovery reads from the marketplace's pages: the shop address on the shop-search
// page, the items and the page count of a listing page, the category lists of a shop's home page,
// and the clean-up of the texts taken from them. Plain functions over GBK text, no state: the crawl
// and the category query call them, and tests feed them hand-made pages.

#include <string>
#include <string_view>
#include <vector>

namespace luxi::shop {

// The items a full listing page shows.
inline constexpr int kItemsPerListingPage = 20;

// The most listing pages one crawl plans: far above any real shop (20 items a page), low enough that
// a page-info of "1/999999999" cannot exhaust memory.
inline constexpr int kMaxPlannedPages = 5000;

// The link that follows the first keeper label of a shop-search page; empty when there is none.
std::string shopAddressIn(std::string_view searchPage);

// The entity clean-up of a link, title or category name: the first double-quoted part of a text
// that holds markup, then "amp;" removed and "&rdquo;" and "&quot;" made a double quote.
std::string cleanEntities(std::string_view text);
// A title or a category name as the seller reads it: the entity clean-up, then the character
// references left decoded. Links get the clean-up alone.
std::string cleanName(std::string_view text);

// The shop address with a closing "/" (added when missing) and "?search=y".
std::string baseAddress(std::string_view shopAddress);

// The N of the page-info "1/N" anywhere in the page; 0 when it is missing or not a number. Never
// above kMaxPlannedPages; `capped` tells whether the page claimed more.
int pageCount(std::string_view page, bool* capped = nullptr);

struct ListedItem {
  std::string link;   // cleaned, never empty
  std::string title;  // cleanName
  std::string price;  // every "元" removed
};
// The items between the pager above the items and the pager below them; none when a page lacks
// either "下一页" marker. An entry whose link is empty is no item. Time and memory grow with the
// page, never with the square of its items.
std::vector<ListedItem> listedItems(std::string_view page);
// Whether the page has the section between the two pagers that every listing page has, empty
// category or not; a busy, login or captcha page has none.
bool isListingPage(std::string_view page);

struct CategoryLink {
  std::string name;  // cleanName
  std::string link;  // cleaned
};
struct FlatCategories {
  std::string heading;  // cleanName; empty: no heading
  std::vector<CategoryLink> categories;
};
FlatCategories flatCategories(std::string_view homePage);

struct CategoryGroup {
  std::string name;  // cleanName; empty when the group's heading does not match
  std::vector<CategoryLink> subcategories;
};
std::vector<CategoryGroup> categoryGroups(std::string_view homePage);

}  // namespace luxi::shop
