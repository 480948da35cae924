#pragma once
// The pages of the local marketplace, generated from the catalogue without any HTTP: full GBK HTML
// documents in the manner of the marketplace's own pages of that time (scripts, style, navigation,
// recommendations), carrying the markers the program reads in the places where the real ones stood.
//
// `hostPort` ("127.0.0.1:8080") is the server as the client reached it (its Host header): every
// address a page carries points there, so a client can follow all of them.

#include <string>
#include <string_view>

#include "market/catalogue.h"

namespace luxi::market {

// Items on one listing page, unless the page size is set otherwise (a benchmark's page of many
// thousands of items).
inline constexpr int kListingPageSize = 20;
void setListingPageSize(int items);
int listingPageSize();
// Listing entries of a link, a title and a price only: a page of 100,000 items in 15 MB.
void setLeanListingEntries(bool lean);

// Listing pages of `itemCount` items; at least 1, an empty category still shows one page.
int listingPageCount(std::size_t itemCount);

// Percent-encodes every byte but ASCII letters and digits, as the marketplace's own links and its
// shop search's query did.
std::string percentEncode(std::string_view s);

// ---- Addresses, as the pages carry them ("http://" + hostPort + path) ----

// The shop's home page as the shop search gives it: "http://H/shop35621084", or with a closing "/"
// for shops whose address has one.
std::string shopAddress(const Shop& shop, const std::string& hostPort);
// A category's first listing page as the home page links it, with "&" where the page writes "&amp;":
// "http://H/<slug>/category-<id>.htm?search=y&catName=<name, percent-encoded GBK>".
std::string categoryAddress(const Shop& shop, const std::string& categoryId,
                            const std::string& categoryName, const std::string& hostPort);
// "http://H/item.htm?id=<id>".
std::string itemAddress(const Item& item, const std::string& hostPort);
// "http://H/desc/<id>.htm?var=desc&t=<n>", the apiItemDesc of the item page.
std::string descriptionAddress(const Item& item, const std::string& hostPort);
// "http://H/detail/item_info.htm?itemId=<id>&sellerId=<n>&t=<n>", the apiItemInfo of the item page.
std::string itemInfoAddress(const Item& item, const std::string& hostPort);
// Picture k (from 0) of the item at size x size: "http://H/bao/uploaded/i2/<id>_<k>.jpg_<n>x<n>.jpg".
// Size 40 gives the thumbnail address; the same with "40x40" replaced by "400x400" is size 400.
std::string pictureAddress(const Item& item, int k, int size, const std::string& hostPort);

// ---- Pages (GBK) ----

// "/": the demo shops, each a link named after the shop, with links to a few of its items.
std::string indexPage(const std::string& hostPort);
// "/browse/shop_search.htm?q=": the shops whose name contains `name` (GBK), each with the keeper
// label "<label>掌柜:</label>" followed by a link to the shop's home page; a page without any keeper
// label when nothing matches.
std::string shopSearchPage(std::string_view name, const std::string& hostPort);
// The shop's home page: its category list (flat with or without heading, groups, or none), or the
// block page for a blocked shop.
std::string shopHomePage(const Shop& shop, const std::string& hostPort);
// The marketplace's block page, holding "我们的系统检测到您所在的网络对淘宝网的访问请求过于频繁。".
std::string blockPage(const std::string& hostPort);
// A listing page: all items of the shop (empty categoryId) or those of one category, group or
// sub-category; page from 1. The page-info span reads "<page>/<count>"; the items stand between
// the pager above them and the pager below them, both of which show "下一页". A page past the last
// shows no item. Empty when the shop has no category of that id.
std::string listingPage(const Shop& shop, const std::string& categoryId, int page,
                        const std::string& hostPort);
std::string itemPage(const Item& item, const std::string& hostPort);
// The page at an address of the item-page form whose id no item has.
std::string missingItemPage(const std::string& hostPort);
// The description page: "var desc='" + descriptionText + "';".
std::string descriptionPage(const Item& item, const std::string& hostPort);
// The item's description with its picture addresses pointing at hostPort.
std::string descriptionText(const Item& item, const std::string& hostPort);
// The item-info page: location:'<location>', and the shipping text "快递:10.00元 EMS:20.00元
// 平邮:8.00元" (fees not offered left out), or "卖家承担运费".
std::string itemInfoPage(const Item& item, const std::string& hostPort);
// A page for an address the marketplace does not know.
std::string notFoundPage(const std::string& hostPort);
// The page the marketplace answers with "200 OK" while it is overloaded: "系统繁忙，请稍后再试。",
// no pager, no item, no category.
std::string busyPage();
// The login page it answers with "200 OK" instead of a page it wants a signed-in visitor for.
std::string loginPage(const std::string& hostPort);
// The verification page it answers with "200 OK" when it wants a person to prove themselves: the
// slider and its instruction, loaded from its checking address.
std::string verificationPage(const std::string& hostPort);
// A hostile item page of `bytes` bytes: the markers item capture reads, each cut before its closing
// part ("<h3>" without "</h3>", "\"valItemInfo\":{" without " }"...), repeated. No field is on it;
// an engine that backtracks over every pair of markers spends tens of seconds finding that out.
std::string partialMarkerItemPage(std::size_t bytes);

// Picture k of the item (k < max(pictures, 1)) as a size x size JPEG; description pictures are
// picture 100 + n. The same arguments always give the same bytes.
std::string picture(const Item& item, int k, int size);

}  // namespace luxi::market
