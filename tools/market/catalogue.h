#pragma once
// The demo catalogue of the local marketplace: a few shops with Chinese names, their categories and
// their items. It is generated from a fixed seed, so every run (and every test) sees the same shops,
// ids and texts. All texts are GBK bytes, as the pages carry them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace luxi::market {

// One value of a sale property, as the item page lists it: <li data-value="code" title="title" ...>.
struct SaleValue {
  std::string code;   // property id ":" value id, e.g. "1627207:28320"
  std::string title;  // e.g. 白色
};

// One member of the item's skuMap object. Its name is the sale combination key; its value an object
// of "skuId", "price" and "stock", in that order, and for some a fourth member after them.
struct Sku {
  std::string key;              // e.g. ";1627207:28320;20509:28315;"
  std::string skuId;
  std::string price;            // e.g. "99.00"
  std::string stock;            // e.g. "12"
  bool stockAsNumber = false;   // the stock stands as a JSON number (12), not a string ("12")
  bool fourMembers = false;     // a fourth member ("oversold") follows the stock
};

struct Item {
  std::string id;              // 11 digits
  std::size_t shop = 0;        // index into Catalogue::shops
  std::string title;           // the item page's name heading, markup written as entities (&amp;)
  std::string readTitle;       // the title as the seller reads it in the list and in 宝贝名称
  std::string listingTitle;    // what listing pages put between <a ...> and </a>; for some items
                               // markup that holds the title in an attribute
  std::string price;           // e.g. "25.00"; listing pages show it followed by 元
  std::string catId;           // the marketplace category id (J_itemViewed catId)
  std::string shopCategories;  // rstShopcatlist: the item's shop category ids joined by ","
  std::string condition;       // 宝贝类型: 全新, 二手 or another text
  std::string stock;           // J_SpanStock
  std::string location;        // item-info page, e.g. 浙江杭州
  bool freeShipping = false;   // the item-info page says 卖家承担运费 instead of fees
  std::string expressFee;      // 快递, e.g. "10.00"; empty: not offered (always with free shipping)
  std::string emsFee;          // EMS
  std::string postFee;         // 平邮
  // The description as the description page holds it between var desc=' and '; except that its
  // picture addresses are server-relative ("/imgextra/..."); descriptionText() makes them absolute.
  std::string description;
  int pictures = 0;            // thumbnails on the item page, 0 to 5
  std::vector<SaleValue> saleValues;
  std::vector<Sku> skus;       // empty: the skuMap object is empty
  std::string skuPvPairs;      // the value between "&skuPvPairs=" and the next "&"
};

struct Category {
  std::string id;                  // shop category id, 9 digits
  std::string name;                // as the home page writes it (may hold entities such as &amp;)
  std::vector<std::size_t> items;  // indexes into Catalogue::items, in listing order
};

struct CategoryGroup {
  std::string id;
  std::string name;
  std::vector<Category> subcategories;
};

enum class HomeLayout {
  Flat,     // a flat category list (with or without a heading)
  Groups,   // expandable category groups with sub-categories
  None,     // no category list at all
  Blocked,  // the home page is the marketplace's block page
};

struct Shop {
  std::string slug;      // e.g. "shop35621084": first path segment of every address of the shop
  std::string name;      // the shop's name, what users type into the search
  std::string nick;      // the keeper's name shown after 掌柜:
  std::string sellerId;
  HomeLayout layout = HomeLayout::None;
  std::string heading;   // the category list heading (J_CatHeader); empty: none
  bool addressWithSlash = false;       // the shop search gives the address with a closing "/"
  std::vector<Category> categories;    // the flat list
  std::vector<CategoryGroup> groups;
  std::vector<std::size_t> items;      // every item of the shop, in all-items listing order
};

struct Catalogue {
  std::vector<Shop> shops;
  std::vector<Item> items;

  const Item* item(std::string_view id) const;
  const Shop* shop(std::string_view slug) const;
  // Shops whose name contains `name` (GBK), the shop of exactly that name first, then the others in
  // catalogue order. An empty name finds nothing.
  std::vector<const Shop*> search(std::string_view name) const;
  // The items of a flat category, a group (all its sub-categories, each item once) or a
  // sub-category of the shop, by category id; nothing when the shop has no such category.
  std::optional<std::vector<std::size_t>> categoryItems(const Shop& shop,
                                                        std::string_view id) const;
};

// The demo catalogue, built on first use (thread-safe) and never changed afterwards.
const Catalogue& catalogue();
// Gives every shop n further items, as if it gained them since: each with its own id, pages and
// pictures, at the top of the shop's listing and of its first category (a category group's first
// sub-category). Takes effect only before the catalogue is first used; false when it was built
// with another number already.
bool setNewItems(int n);

}  // namespace luxi::market
