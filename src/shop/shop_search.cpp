#include "shop/shop_search.h"

#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "shop/page_reading.h"
#include "text/text.h"
#include "web/cookie_store.h"
#include "web/marketplace.h"
#include "web/timed_fetch.h"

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

void shopSearch() {
  purgeCookies(web::marketplace::cookieDomain());
  const std::string name = shell::windowState().caption(shell::control::kShopNameBox);
  const std::string address = "http://" + web::marketplace::shopSearchHost() +
                              "/browse/shop_search.htm?q=" + encodeShopName(name);
  const std::string page(text::textOf(web::timedFetch(address)));
  shell::sharedState().shopAddress = shopAddressIn(page);
}

}  // namespace luxi::shop
