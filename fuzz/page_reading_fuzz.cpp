// libFuzzer target for the readers of the shop discovery: an input is one page, read as a
// shop-search page, a listing page and a shop home page, the way the crawl reads them, and planned
// into the page list as the category query plans it.
//
// Invariants besides crashes and sanitizer reports: no text read holds a zero byte, every listed
// item has a link, the page count stays within the cap and so does the page list.

#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "shop/category_query.h"
#include "shop/crawl.h"
#include "shop/shop_page_parsers.h"

namespace {

using namespace luxi;

void check(bool holds, const char* what, std::string_view input) {
  if (!holds) fuzz::fail("page reading", what, input);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  runtime::setMessageHandler([](const std::string&, const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);

  check(!fuzz::holdsZero(shop::shopAddressIn(page)), "a zero byte in the shop address", page);

  bool capped = false;
  const int count = shop::pageCount(page, &capped);
  check(count >= 0 && count <= shop::kMaxPlannedPages, "a page count past the cap", page);
  for (const shop::ListedItem& item : shop::listedItems(page)) {
    check(!item.link.empty(), "an item without a link", page);
    check(!fuzz::holdsZero(item.link) && !fuzz::holdsZero(item.title) && !fuzz::holdsZero(item.price),
          "a zero byte in an item", page);
  }

  // A crawl of its own per input, as each query has; what it planned is counted, its pages taken.
  shop::Crawl crawl;
  model::windowState().categoryTree().clear();
  shop::readCategories(crawl, page);
  check(crawl.counts().planned <= shop::kMaxPlannedPages, "a page list past the cap", page);
  while (const auto planned = crawl.take()) {
    check(!fuzz::holdsZero(planned->pageAddress) && !fuzz::holdsZero(planned->category),
          "a zero byte in a planned page", page);
    crawl.workerEnded(shop::Crawl::PageFate::kRead, false);  // its worker slot free for the next
  }
  for (const auto& node : model::windowState().categoryTree().nodes())
    check(!fuzz::holdsZero(node.text), "a zero byte in a tree node", page);
  return 0;
}
