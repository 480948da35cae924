#pragma once
// An item's pages as every feature of the export reads them: what makes each the page asked for,
// the pictures the item page names, and the one way they and the pictures are downloaded. Item
// capture, the picture downloads, the refetch of missing items and link adding all read through
// here, so none reaches into another for a parser.

#include <string>
#include <string_view>
#include <vector>

#include "text/pattern.h"
#include "web/page_fetcher.h"

namespace luxi::exporting {

// What makes each page of an item the page asked for: the full pattern of the value read from it
// matches. The item page: its name heading, as the 宝贝名称 rule and link adding read it. The
// description page: "var desc='…';". The item-info page: "location:'…',".
bool isItemPage(std::string_view page);
bool isDescriptionPage(std::string_view page);
bool isItemInfoPage(std::string_view page);
// The item page's name heading as the page writes it (HTML); empty when it has none.
std::string itemPageName(std::string_view page);
// The patterns behind them, whose first group is the value: the description and the place.
const text::Pattern& descriptionPattern();
const text::Pattern& locationPattern();

// The addresses of the item's pictures on its page, in their order there: the 400x400 forms of
// its thumbnails.
std::vector<std::string> pictureAddresses(std::string_view page);

// The read policy of each page of an item: one try (the row's own schedule tries again), the page
// whole and holding its value, the block and verification pages looked for.
enum class CapturePage { item, description, itemInfo };
const web::ReadPolicy& capturePolicy(CapturePage page);

// Every download of an item's pages and pictures: cookie text "1", so the marketplace's stored
// cookies are left alone. An empty address is no connection, without a request.
web::PageRead readForCapture(const std::string& address, const web::ReadPolicy& policy);

}  // namespace luxi::exporting
