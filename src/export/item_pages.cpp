#include "export/item_pages.h"

#include "export/field_rules.h"
#include "text/text.h"

namespace luxi::exporting {
namespace {

const text::Pattern& titlePattern() {
  static const text::Pattern p(kTitlePattern);
  return p;
}

// The item, description and item-info pages: one try each, since a page not read gives the row
// back and the row's own schedule tries the item again later; the block and verification pages
// stop the run. Each counts only when it is whole and holds the value read from it: a busy or login
// page, or one cut before its end, would be written as an item without name, description or place.
web::ReadPolicy pagePolicy(web::ReplyForm form, bool (*isThePage)(std::string_view), bool itemPage = false) {
  web::ReadPolicy p;
  p.lookForItemGone = itemPage;
  p.form = form;
  p.lookForBlockPage = true;
  p.addressRule = web::AddressRule::marketplacePage;
  p.isThePage = isThePage;
  return p;
}

}  // namespace

const text::Pattern& descriptionPattern() {
  static const text::Pattern p("var desc='(.*)';");
  return p;
}

const text::Pattern& locationPattern() {
  static const text::Pattern p("location:'(.*?)',");
  return p;
}

std::string itemPageName(std::string_view page) {
  return text::subMatchText(text::search(titlePattern(), page), page, 1);
}

bool isItemPage(std::string_view page) { return !text::search(titlePattern(), page).empty(); }
bool isDescriptionPage(std::string_view page) { return !text::search(descriptionPattern(), page).empty(); }
bool isItemInfoPage(std::string_view page) { return !text::search(locationPattern(), page).empty(); }

std::vector<std::string> pictureAddresses(std::string_view page) {
  static const text::Pattern thumbnails(R"~(class="tb-pic tb-s40".*?src="(.*?)")~");
  std::vector<std::string> addresses;
  for (const auto& m : text::searchAll(thumbnails, page))
    addresses.push_back(text::replaceAll(text::subMatchText(m, page, 1), "40x40", "400x400"));
  return addresses;
}

const web::ReadPolicy& capturePolicy(CapturePage page) {
  // The description and item-info pages are scripts: whole when their value is.
  static const web::ReadPolicy item = pagePolicy(web::ReplyForm::html, isItemPage, true);
  static const web::ReadPolicy description = pagePolicy(web::ReplyForm::text, isDescriptionPage);
  static const web::ReadPolicy itemInfo = pagePolicy(web::ReplyForm::text, isItemInfoPage);
  switch (page) {
    case CapturePage::item: return item;
    case CapturePage::description: return description;
    case CapturePage::itemInfo: return itemInfo;
  }
  return item;
}

web::PageRead readForCapture(const std::string& address, const web::ReadPolicy& policy) {
  if (address.empty()) return {};
  web::FetchOptions options;
  options.cookieText = "1";
  return web::readPage(address, options, policy);
}

}  // namespace luxi::exporting
