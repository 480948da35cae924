#pragma once
// The shop search: the shop name typed into 编辑框店铺名 becomes the address of the shop's home
// page, the shared `shop address` (empty: no shop found). It runs on the UI thread at the start of
// every query and blocks it for one page fetch; it touches nothing but the shop address and the
// cookie store, so it may run while workers of an earlier query are still ending.

#include <string>
#include <string_view>

namespace luxi::shop {

// Removes every cookie entry whose source URL contains `text` (byte-exact).
void purgeCookies(const std::string& text);

// The query form of a shop name: ASCII letters and digits as they are, every other byte "%XX".
std::string encodeShopName(std::string_view gbkName);

// Purges the marketplace's cookies, asks the shop-search page for the name in 编辑框店铺名 and sets
// the shop address to the link after the first keeper label, or to the empty text.
void shopSearch();

}  // namespace luxi::shop
