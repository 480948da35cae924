/*
 * Turns a shop name into the shop's address. It purges the marketplace's cookies, builds the
 * search address from the percent-encoded name and reads the answer through readSearchAnswer. Each
 * PageEnd is then mapped to a SearchEnd. trimmedShopName and encodeShopName prepare the name
 * beforehand.
 */
#include "shop/shop_search.h"

#include "shop/query_reads.h"
#include "shop/shop_page_parsers.h"
#include "text/text.h"
#include "web/cookie_store.h"
#include "web/marketplace.h"

namespace luxi::shop {

void purgeCookies(const std::string& text) {
  for (const web::CookieEntry& entry : web::listCookieEntries())
    if (text::contains(entry.sourceUrl, text)) web::deleteCookieEntry(entry.sourceUrl);
}

std::string encodeShopName(std::string_view gbkName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text::textOf(gbkName)) {
    const auto b = static_cast<unsigned char>(c);
    // For example "ab1" stays as it is, a space becomes %20, and each byte of a two-byte GBK
    // character becomes its own %XX.
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string trimmedShopName(std::string_view gbkName) {
  // A tab or line break is one byte that never ends a two-byte character, so it can be cut off
  // either end bytewise; the spaces, full-width ones included, are text::trim's.
  const auto isBreak = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::string name(text::textOf(gbkName));
  // Trimming spaces can expose a tab and cutting a tab can expose a space, so the loop repeats
  // until a pass changes nothing; " \t name \t " takes three passes.
  for (;;) {
    std::string t = text::trim(name);
    std::size_t begin = 0, end = t.size();
    while (begin < end && isBreak(t[begin])) ++begin;
    while (end > begin && isBreak(t[end - 1])) --end;
    t = t.substr(begin, end - begin);
    if (t == name) return t;
    name = std::move(t);
  }
}

SearchResult shopSearch(const Crawl& crawl, std::string_view gbkName) {
  purgeCookies(web::marketplace::cookieDomain());
  const std::string address = "http://" + web::marketplace::shopSearchHost() +
                              "/browse/shop_search.htm?q=" + encodeShopName(gbkName);
  const PageText answer = readSearchAnswer(crawl, address);
  switch (answer.end) {
    case PageEnd::kPage: {
      std::string shop = shopAddressIn(answer.text);
      // A page that was read but holds no keeper link is an answer without a shop.
      if (shop.empty()) return {SearchEnd::kNoShop, {}, {}};
      return {SearchEnd::kFound, std::move(shop), {}};
    }
    case PageEnd::kNoConnection: return {SearchEnd::kUnreachable, {}, answer.why};
    case PageEnd::kNotRead: return {SearchEnd::kNotAnswering, {}, answer.why};
    // The verification flag is passed through, so the caller can tell the verification page from
    // the block page.
    case PageEnd::kBlocked: return {SearchEnd::kBlocked, {}, {}, answer.verification};
    case PageEnd::kStopped: break;
  }
  return {SearchEnd::kStopped, {}, {}};
}

}  // namespace luxi::shop
