#pragma once
// The shop search: a shop name becomes the address of the shop's home page. It runs on the query's
// thread at the start of every query; it touches nothing but the cookie store, so it may run while
// workers of an earlier query are still ending.

#include <string>
#include <string_view>

#include "shop/crawl.h"

namespace luxi::shop {

// Removes every cookie entry whose source URL contains `text` (byte-exact).
void purgeCookies(const std::string& text);

// The query form of a shop name: ASCII letters and digits as they are, every other byte "%XX".
std::string encodeShopName(std::string_view gbkName);

// The name without the white space around it, ASCII (space, tab, line breaks) and full-width
// alike, as a pasted name often carries.
std::string trimmedShopName(std::string_view gbkName);

enum class SearchEnd {
  kFound,         // the address of the shop's home page
  kNoShop,        // a search answer without a keeper label
  kUnreachable,   // no reply came from the marketplace
  kNotAnswering,  // replies came, but none was a search answer (an error status, a busy, login or
                  // captcha page, a cut reply)
  kBlocked,       // the block page, or the verification page
  kStopped,       // the query was stopped during the search
};
struct SearchResult {
  SearchEnd end = SearchEnd::kNoShop;
  std::string address;  // when found
  std::string why;      // GBK, for the run log, when the marketplace gave no answer
  bool verification = false;  // with kBlocked: it was the verification page, not the block page
};

// Purges the marketplace's cookies, asks the shop-search page for the name (as the query's request
// holds it, trimmed at the query's start) and takes the link after the first keeper label.
SearchResult shopSearch(const Crawl& crawl, std::string_view gbkName);

}  // namespace luxi::shop
