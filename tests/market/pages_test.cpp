// The local marketplace's pages, fetched over HTTP, carry what the program reads: its own patterns,
// run over them, find what the catalogue holds.

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <set>
#include <string>
#include <vector>

#include "fetch.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "text/gbk.h"
#include "text/pattern.h"
#include "text/required_parts.h"
#include "text/text.h"

namespace luxi::market {
namespace {

using testing::fetch;
using text::extract;
using text::gbk;

// The program's patterns, as it uses them (UTF-8 here, GBK at run time).
struct Patterns {
  std::string keeper = gbk(R"~(<label>掌柜:</label>.*?href="(.*?)".*?>(.*?)<\/a>)~");
  std::string blockSentence = gbk("我们的系统检测到您所在的网络对淘宝网的访问请求过于频繁。");
  std::string flatCategory = R"~(class="cat">.*?href=["'](.*?)["']>(.*?)<\/a>)~";
  std::string heading = R"~(class="cat J_CatHeader">.*?href=.*?>(.*?)<\/a>)~";
  std::string group = R"~(class="cat expand".*?>([\s\S]*?)<\/ul)~";
  std::string groupName = R"~(<h4.*?class="cat-hd.*?<a.*?href=["'](.*?)["']>(.*?)<\/a>)~";
  std::string subList = R"~(<ul class="cat-bd".*?>([\s\S]*))~";
  std::string subCategory = R"~(<a.*?href="(.*?)">(.*?)<\/a>)~";
  std::string pageInfo = R"~(<span class="page-info">1/([0-9]+)<\/span>)~";
  // This captures the text between two next-page markers, the region the crawl scans for listing
  // items.
  std::string itemSection = gbk(R"~(下一页<(.*?)>下一页)~");
  std::string listingItem =
      R"~(class="desc">.*?href=["'](.*?)["'].*?>(.*?)<\/a>.*?<div class="price">.*?<strong>(.*?)<\/strong>)~";
  std::string quoted = R"~("(.*?)")~";
  std::string name = R"~(class="tb-detail-hd.*?h3>(.*?)<\/h3>)~";
  std::string catId = R"~(<div id="J_itemViewed" catId="(.*?)")~";
  std::string shopCategories = R"~(rstShopcatlist:"(.*?)")~";
  std::string condition = gbk(R"~(<span>宝贝类型：<\/span><em>(.*?)<\/em>)~");
  std::string itemInfo = R"~("apiItemInfo":"(.*?)")~";
  std::string price = R"~(name="current_price".*?value= "(.*?)")~";
  std::string stock = R"~(<span id="J_SpanStock" class="tb-count">(.*?)<\/span>)~";
  std::string description = R"~("apiItemDesc":"(.*?)")~";
  std::string thumbnail = R"~(class="tb-pic tb-s40".*?src="(.*?)")~";
  // The object is taken lazily up to the first space followed by "}", so the page's JSON must
  // close there and nowhere earlier.
  std::string valItemInfo = R"~("valItemInfo":(\{.*? \}))~";
  std::string saleValue = R"~(<li data-value="(.*?)" title="(.*?)" class="tb-txt">)~";
  std::string skuPvPairs = R"~(&skuPvPairs=(.*?)&)~";
  // Unlike the others this group is greedy, running to the last "';" it can reach.
  std::string descText = R"~(var desc='(.*)';)~";
  std::string freeShipping = gbk("卖家承担运费");
  std::string express = gbk("快递:(.*?)元");
  std::string ems = gbk("EMS:(.*?)元");
  // This is the program's two-colon form. The check below shows the pages write one colon, so this
  // pattern finds nothing in them.
  std::string postTwoColons = gbk("平邮::(.*?)元");
  std::string location = R"~(location:'(.*?)',)~";
  // A bare run of 10 or 11 digits, read with group 0 as the whole match, which is how ids come out
  // of links.
  std::string itemId = "[0-9]{10,11}";
};

// The patterns are built once on first use and shared by every test.
const Patterns& P() {
  static const Patterns p;
  return p;
}

// The program's entity clean-up of listing links and titles.
std::string cleanUp(std::string t) {
  // A title carrying markup is replaced by its first quoted value. Dropping "amp;" turns "&amp;"
  // into "&", so "a&amp;b" becomes "a&b", and the two named entities become plain double quotes.
  if (text::contains(t, "<")) t = extract(t, P().quoted, 1);
  t = text::replaceAll(t, "amp;", "");
  t = text::replaceAll(t, "&rdquo;", "\"");
  return text::replaceAll(t, "&quot;", "\"");
}

// This returns the chosen group of every match in page order; no match gives an empty vector.
std::vector<std::string> groups(const std::string& page, const std::string& pattern, int group) {
  std::vector<std::string> out;
  for (const auto& m : text::searchAll(text::Pattern(pattern), page)) out.push_back(text::subMatchText(m, page, group));
  return out;
}

std::size_t countOf(const std::string& page, const std::string& pattern) {
  return text::searchAll(text::Pattern(pattern), page).size();
}

// Width and height from a baseline JPEG's SOF0 segment; 0 when there is none.
std::pair<int, int> jpegSize(const std::string& b) {
  // A JPEG must open with the start marker FF D8 and end with FF D9, or the size is {0,0}.
  if (b.size() < 4 || b.compare(0, 2, "\xFF\xD8") != 0 || b.compare(b.size() - 2, 2, "\xFF\xD9") != 0) return {0, 0};
  // Each segment is FF, a marker byte, and a big-endian length that counts its own two bytes but
  // not the marker, so the next segment starts at i + 2 + len. The bound i + 9 < size keeps the
  // reads up to b[i + 8] inside the string.
  for (std::size_t i = 2; i + 9 < b.size();) {
    if (static_cast<unsigned char>(b[i]) != 0xFF) return {0, 0};
    const unsigned char marker = static_cast<unsigned char>(b[i + 1]);
    const int len = static_cast<unsigned char>(b[i + 2]) * 256 + static_cast<unsigned char>(b[i + 3]);
    // In SOF0, a precision byte at i + 4 is followed by the height at i + 5 and i + 6 and the
    // width at i + 7 and i + 8. That is why the pair comes back as width, height from the later
    // bytes first.
    if (marker == 0xC0)
      return {static_cast<unsigned char>(b[i + 7]) * 256 + static_cast<unsigned char>(b[i + 8]),
              static_cast<unsigned char>(b[i + 5]) * 256 + static_cast<unsigned char>(b[i + 6])};
    i += 2 + static_cast<std::size_t>(len);
  }
  return {0, 0};
}

class MarketPages : public ::testing::Test {
 protected:
  // One server serves the whole suite, and start() gives its port, which must be above 0.
  static void SetUpTestSuite() {
    server_ = new Server;
    ASSERT_GT(server_->start(), 0);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static int port() { return server_->port(); }
  static std::string H() { return server_->hostPort(); }
  static std::string page(const std::string& target) {
    // Each page is fetched with a Cookie header. A missing reply fails the test but still returns
    // the empty body, so later checks report too.
    const auto f = fetch(port(), target, {{"Cookie", "1"}});
    EXPECT_TRUE(f.answered) << target;
    return f.body;
  }
  // This gives the first shop with that layout. For Flat, heading picks a shop with a non-empty
  // heading when true or an empty one when false; other layouts ignore it. It throws when none
  // matches.
  static const Shop& shopWith(HomeLayout layout, bool heading = true) {
    for (const Shop& s : catalogue().shops)
      if (s.layout == layout && (layout != HomeLayout::Flat || s.heading.empty() != heading)) return s;
    throw std::runtime_error("no such shop");
  }
  static Server* server_;
};
Server* MarketPages::server_ = nullptr;

TEST_F(MarketPages, ShopSearchLinksTheShopAfterTheFirstKeeperLabel) {
  for (const Shop& shop : catalogue().shops) {
    const std::string reply = page("/browse/shop_search.htm?q=" + percentEncode(shop.name));
    EXPECT_EQ(extract(reply, P().keeper, 1), shopAddress(shop, H())) << text::utf8FromGbk(shop.name);
    EXPECT_EQ(extract(reply, P().keeper, 2), shop.nick);
  }
  // A name that is part of two shops' names lists both, the shop of exactly that name first.
  const Shop& second = *catalogue().search(gbk("杭城潮流馆二店")).front();
  const std::string both = page("/browse/shop_search.htm?q=" + percentEncode(gbk("杭城潮流馆")));
  EXPECT_EQ(groups(both, P().keeper, 1),
            (std::vector<std::string>{shopAddress(*catalogue().search(gbk("杭城潮流馆")).front(), H()),
                                      shopAddress(second, H())}));
  const std::string part = page("/browse/shop_search.htm?q=" + percentEncode(gbk("潮流")));
  EXPECT_EQ(countOf(part, P().keeper), 2u);

  // An empty query, an unknown name, and a query that is itself markup each still give a whole
  // page, ending in "</html>", with nothing the keeper pattern matches.
  for (const std::string& name : {std::string(), gbk("没有这家店"), std::string("<label>")}) {
    const std::string none = page("/browse/shop_search.htm?q=" + percentEncode(name));
    EXPECT_EQ(extract(none, P().keeper, 1), "");
    EXPECT_TRUE(text::contains(none, "</html>"));
  }
}

TEST_F(MarketPages, HomePagesShowEachCategoryLayout) {
  const Shop& flat = shopWith(HomeLayout::Flat);
  std::string home = page(shopAddress(flat, H()));
  EXPECT_EQ(extract(home, P().heading, 1), flat.heading);
  auto links = groups(home, P().flatCategory, 1), names = groups(home, P().flatCategory, 2);
  ASSERT_EQ(links.size(), flat.categories.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    // Page links carry entities, so they pass through cleanUp before being compared with the
    // catalogue's address.
    EXPECT_EQ(cleanUp(links[i]), categoryAddress(flat, flat.categories[i].id, flat.categories[i].name, H()));
    EXPECT_EQ(names[i], flat.categories[i].name);
  }
  EXPECT_EQ(countOf(home, P().group), 0u);

  const Shop& bare = shopWith(HomeLayout::Flat, false);
  home = page(shopAddress(bare, H()));
  EXPECT_EQ(extract(home, P().heading, 1), "");
  EXPECT_EQ(countOf(home, P().flatCategory), bare.categories.size());

  const Shop& grouped = shopWith(HomeLayout::Groups);
  home = page(shopAddress(grouped, H()));
  EXPECT_EQ(countOf(home, P().flatCategory), 0u);
  const auto texts = groups(home, P().group, 1);
  ASSERT_EQ(texts.size(), grouped.groups.size());
  for (std::size_t g = 0; g < texts.size(); ++g) {
    const CategoryGroup& group = grouped.groups[g];
    EXPECT_EQ(extract(texts[g], P().groupName, 2), group.name);
    const std::string list = extract(texts[g], P().subList, 1);
    links = groups(list, P().subCategory, 1), names = groups(list, P().subCategory, 2);
    ASSERT_EQ(links.size(), group.subcategories.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
      const Category& sub = group.subcategories[i];
      EXPECT_EQ(cleanUp(links[i]), categoryAddress(grouped, sub.id, sub.name, H()));
      EXPECT_EQ(names[i], sub.name);
    }
  }

  home = page(shopAddress(shopWith(HomeLayout::None), H()));
  EXPECT_EQ(countOf(home, P().flatCategory) + countOf(home, P().group), 0u);
  EXPECT_EQ(extract(home, P().heading, 1), "");
  EXPECT_FALSE(text::contains(home, P().blockSentence));
  // A shop without categories still serves a page over 80000 bytes and without the block sentence.
  // The program must tell it apart from a blocked page by its missing categories, not its size.
  EXPECT_GT(home.size(), 80000u);

  home = page(shopAddress(shopWith(HomeLayout::Blocked), H()));
  EXPECT_TRUE(text::contains(home, P().blockSentence));
}

// Walks a listing as the crawl does: page count from the first page, then every page's item
// section; returns the items found, in order, checking link, title and price against the catalogue.
std::vector<std::string> crawl(const std::string& first, int expectedPages, bool firstHasNumber,
                               const std::string& H, int port) {
  // Unlike page(), these fetches send no Cookie header.
  auto get = [&](const std::string& a) { return fetch(port, a).body; };
  const std::string firstPage = get(first);
  EXPECT_EQ(extract(firstPage, P().pageInfo, 1), std::to_string(expectedPages)) << first;
  std::vector<std::string> ids;
  for (int n = 1; n <= expectedPages; ++n) {
    // The first page is reused unless the caller says it already carries a number. Later pages
    // append "&pageNum=n", which relies on the first address already holding a query.
    const std::string body =
        n == 1 && !firstHasNumber ? firstPage : get(first + "&pageNum=" + std::to_string(n));
    EXPECT_GT(body.size(), 80000u);
    const std::string section = extract(body, P().itemSection, 1);
    for (const auto& m : text::searchAll(text::Pattern(P().listingItem), section)) {
      const std::string link = cleanUp(text::subMatchText(m, section, 1));
      // The id is the first 10–11 digit run in the cleaned link; an id missing from the catalogue
      // fails and is skipped.
      const std::string id = extract(link, P().itemId, 0);
      const Item* item = catalogue().item(id);
      if (!item) {
        ADD_FAILURE() << "unknown item link " << link;
        continue;
      }
      EXPECT_EQ(link, itemAddress(*item, H));
      EXPECT_EQ(text::subMatchText(m, section, 2), item->listingTitle);
      // The price cell carries a currency suffix that is stripped before comparing with the
      // catalogue price.
      EXPECT_EQ(text::replaceAll(text::subMatchText(m, section, 3), gbk("元"), ""), item->price);
      ids.push_back(id);
    }
  }
  return ids;
}

std::vector<std::string> idsOf(const std::vector<std::size_t>& items) {
  std::vector<std::string> ids;
  for (std::size_t i : items) ids.push_back(catalogue().items[i].id);
  return ids;
}

TEST_F(MarketPages, ListingPagesHoldEveryItemBetweenThePagers) {
  for (const Shop& shop : catalogue().shops) {
    if (shop.layout == HomeLayout::Blocked) continue;
    std::string base = shopAddress(shop, H());
    // The address must end with '/' before "?search=y" is added.
    if (base.back() != '/') base += '/';
    base += "?search=y";
    EXPECT_EQ(crawl(base, listingPageCount(shop.items.size()), false, H(), port()), idsOf(shop.items))
        << text::utf8FromGbk(shop.name);

    std::vector<const Category*> categories;
    for (const Category& c : shop.categories) categories.push_back(&c);
    for (const CategoryGroup& g : shop.groups)
      for (const Category& c : g.subcategories) categories.push_back(&c);
    for (const Category* c : categories) {
      const std::string first = categoryAddress(shop, c->id, c->name, H());
      EXPECT_EQ(crawl(first, listingPageCount(c->items.size()), false, H(), port()), idsOf(c->items))
          << text::utf8FromGbk(c->name);
    }
  }
  // The big shop spreads over many pages, and so does one of its categories.
  const Shop& big = catalogue().shops.back();
  // The last shop must span at least 20 listing pages, and its first category at least 5.
  EXPECT_GE(listingPageCount(big.items.size()), 20);
  EXPECT_GE(listingPageCount(big.categories.front().items.size()), 5);
}

TEST_F(MarketPages, ListingTitlesWithMarkupKeepTheTitleInTheirFirstQuotedValue) {
  int withMarkup = 0;
  for (const Item& item : catalogue().items) {
    // Titles with markup must clean up to the same text as the item's own title, and the count
    // below requires more than 10 of them.
    if (!text::contains(item.listingTitle, "<")) continue;
    ++withMarkup;
    EXPECT_EQ(cleanUp(item.listingTitle), cleanUp(item.title));
  }
  EXPECT_GT(withMarkup, 10);
}

// Every field the item page gives, for a spread of items over all shops and all kinds of item.
TEST_F(MarketPages, ItemPagesCarryEveryFieldTheCaptureReads) {
  const auto& items = catalogue().items;
  // Every seventh item (0, 7, 14, ...) is checked, to keep the many large page fetches down.
  for (std::size_t i = 0; i < items.size(); i += 7) {
    const Item& item = items[i];
    SCOPED_TRACE(item.id);
    const std::string p = page(itemAddress(item, H()));
    EXPECT_GT(p.size(), 130000u);
    EXPECT_EQ(extract(p, P().name, 1), item.title);
    EXPECT_EQ(extract(p, P().catId, 1), item.catId);
    EXPECT_EQ(extract(p, P().shopCategories, 1), item.shopCategories);
    EXPECT_EQ(extract(p, P().condition, 1), item.condition);
    EXPECT_EQ(extract(p, P().itemInfo, 1), itemInfoAddress(item, H()));
    EXPECT_EQ(extract(p, P().price, 1), item.price);
    EXPECT_EQ(extract(p, P().stock, 1), item.stock);
    EXPECT_EQ(extract(p, P().description, 1), descriptionAddress(item, H()));
    EXPECT_EQ(extract(p, P().skuPvPairs, 1), item.skuPvPairs);

    const auto thumbs = groups(p, P().thumbnail, 1);
    ASSERT_EQ(static_cast<int>(thumbs.size()), item.pictures);
    for (int k = 0; k < item.pictures; ++k) {
      EXPECT_EQ(thumbs[static_cast<std::size_t>(k)], pictureAddress(item, k, 40, H()));
      // The 400-pixel picture address is the 40-pixel one with "40x40" replaced by "400x400".
      EXPECT_EQ(text::replaceAll(thumbs[static_cast<std::size_t>(k)], "40x40", "400x400"),
                pictureAddress(item, k, 400, H()));
    }

    const auto codes = groups(p, P().saleValue, 1), titles = groups(p, P().saleValue, 2);
    ASSERT_EQ(codes.size(), item.saleValues.size());
    for (std::size_t k = 0; k < codes.size(); ++k) {
      EXPECT_EQ(codes[k], item.saleValues[k].code);
      EXPECT_EQ(titles[k], item.saleValues[k].title);
    }

    // The skuMap members, in text order, as json-c walks them.
    json_object* root = json_tokener_parse(extract(p, P().valItemInfo, 1).c_str());
    ASSERT_NE(root, nullptr);
    json_object* skuMap = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(root, "skuMap", &skuMap));
    std::size_t k = 0;
    json_object_object_foreach(skuMap, key, value) {
      ASSERT_LT(k, item.skus.size());
      const Sku& sku = item.skus[k++];
      EXPECT_EQ(key, sku.key);
      // Each entry has three or four members. The second and third by position are price and
      // stock, and stock is a JSON integer only when stockAsNumber is set.
      ASSERT_EQ(json_object_object_length(value), sku.fourMembers ? 4 : 3);
      std::vector<json_object*> members;
      json_object_object_foreach(value, name, member) {
        (void)name;
        members.push_back(member);
      }
      EXPECT_STREQ(json_object_get_string(members[1]), sku.price.c_str());
      EXPECT_STREQ(json_object_get_string(members[2]), sku.stock.c_str());
      EXPECT_EQ(json_object_is_type(members[2], json_type_int), sku.stockAsNumber);
    }
    // This also catches a skuMap with fewer members than the catalogue holds.
    EXPECT_EQ(k, item.skus.size());
    json_object_put(root);

    const std::string desc = page(descriptionAddress(item, H()));
    EXPECT_EQ(extract(desc, P().descText, 1), descriptionText(item, H()));

    const std::string info = page(itemInfoAddress(item, H()));
    EXPECT_EQ(extract(info, P().location, 1), item.location);
    EXPECT_EQ(text::contains(info, P().freeShipping), item.freeShipping);
    EXPECT_EQ(extract(info, P().express, 1), item.expressFee);
    EXPECT_EQ(extract(info, P().ems, 1), item.emsFee);
    // Surface mail reads with one colon, as the real replies did.
    EXPECT_EQ(extract(info, gbk("平邮:(.*?)元"), 1), item.postFee);
    EXPECT_EQ(extract(info, P().postTwoColons, 1), "");
  }
}

TEST_F(MarketPages, LinkAddingFindsNameAndPriceByIdAlone) {
  const Item& item = catalogue().items[3];
  const std::string box = "http://item.example/item.htm?spm=1&id=" + item.id + "&x=1";
  // In this address "spm=1" is too short to match, so the id comes from "id=" with its 11 digits.
  const std::string id = extract(box, P().itemId, 0);
  const std::string p = page("/item.htm?id=" + id);
  EXPECT_EQ(extract(p, P().name, 1), item.title);
  EXPECT_EQ(extract(p, P().price, 1), item.price);

  // An id not in the catalogue gives 404 and a page where the name pattern finds nothing.
  const auto missing = fetch(port(), "/item.htm?id=12345678901");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(extract(missing.body, P().name, 1), "");
}

TEST_F(MarketPages, PicturesAreJpegsOfTheAskedSize) {
  const Item* withPictures = nullptr;
  for (const Item& item : catalogue().items)
    if (item.pictures >= 2) {
      withPictures = &item;
      break;
    }
  ASSERT_NE(withPictures, nullptr);
  std::set<std::string> distinct;
  // Two pictures at two sizes make four fetches, and all four bodies must differ.
  for (int k = 0; k < 2; ++k)
    for (int size : {40, 400}) {
      const auto f = fetch(port(), pictureAddress(*withPictures, k, size, H()));
      EXPECT_EQ(f.status, 200);
      EXPECT_EQ(f.contentType, "image/jpeg");
      EXPECT_EQ(jpegSize(f.body), std::make_pair(size, size));
      distinct.insert(f.body);
    }
  EXPECT_EQ(distinct.size(), 4u);
  // Index pictures is one past the last picture and must give 404.
  EXPECT_EQ(fetch(port(), pictureAddress(*withPictures, withPictures->pictures, 40, H())).status, 404);
}

TEST_F(MarketPages, EveryAddressPointsAtTheHostTheClientAskedFor) {
  const Item& item = catalogue().items[10];
  const std::string host = "market.example:8080";
  // With a different Host header, every absolute href and src must start with that host.
  const auto f = fetch(port(), "/item.htm?id=" + item.id, {{"Host", host}});
  EXPECT_EQ(extract(f.body, P().itemInfo, 1), itemInfoAddress(item, host));
  for (const auto& link : groups(f.body, R"~(href="(http://.*?)")~", 1))
    EXPECT_EQ(link.rfind("http://" + host + "/", 0), 0u) << link;
  for (const auto& link : groups(f.body, R"~(src="(http://.*?)")~", 1))
    EXPECT_EQ(link.rfind("http://" + host + "/", 0), 0u) << link;
}

TEST_F(MarketPages, IndexLinksEveryShopByName) {
  const std::string index = page("/");
  for (const Shop& shop : catalogue().shops) {
    EXPECT_TRUE(text::contains(index, "<a href=\"" + shopAddress(shop, H()) + "\">" + shop.name + "</a>"));
    EXPECT_TRUE(text::contains(index, itemAddress(catalogue().items[shop.items.front()], H())));
  }
}

// A changed or hostile marketplace: pages where the program's patterns find nothing give the empty
// text, and every pattern is one whose work the check before the engine bounds.
TEST(MarketHostilePages, GiveNothing) {
  const std::string kHost = "127.0.0.1:8080";
  const std::string section =
      extract(listingPage(catalogue().shops.back(), "", 1, kHost), P().itemSection, 1);
  // A full listing section holds exactly kListingPageSize items.
  ASSERT_EQ(countOf(section, P().listingItem), static_cast<std::size_t>(kListingPageSize));
  // A renamed price marker, a real layout change.
  EXPECT_EQ(countOf(text::replaceAll(section, "<div class=\"price\">", "<div class=\"cost\">"),
                    P().listingItem),
            0u);

  // 2 << 20 is 2097152 bytes of page, on which each item-page pattern must match nothing.
  const std::string hostile = partialMarkerItemPage(2 << 20);
  const Patterns& p = P();
  for (const std::string* pattern :
       {&p.name, &p.catId, &p.shopCategories, &p.condition, &p.itemInfo, &p.price, &p.stock,
        &p.description, &p.thumbnail, &p.valItemInfo, &p.saleValue, &p.skuPvPairs, &p.descText,
        &p.express, &p.ems, &p.postTwoColons, &p.location})
    EXPECT_EQ(countOf(hostile, *pattern), 0u) << *pattern;

  // Every pattern must yield non-empty required parts for the check that runs before the engine.
  for (const std::string* pattern :
       {&p.keeper, &p.flatCategory, &p.heading, &p.group, &p.groupName, &p.subList,
        &p.subCategory, &p.pageInfo, &p.itemSection, &p.listingItem, &p.quoted, &p.name,
        &p.catId, &p.shopCategories, &p.condition, &p.itemInfo, &p.price, &p.stock,
        &p.description, &p.thumbnail, &p.valItemInfo, &p.saleValue, &p.skuPvPairs, &p.descText,
        &p.express, &p.ems, &p.postTwoColons, &p.location, &p.itemId})
    EXPECT_FALSE(text::requiredParts(*pattern).empty()) << *pattern;
}

// The catalogue holds the awkward cases the program must cope with.
TEST(MarketCatalogue, HoldsTheAwkwardCases) {
  const Catalogue& cat = catalogue();
  std::set<std::string> ids, locations, conditions, fees;
  bool threeMembers = false, fourMembers = false, numberStock = false, noThumbnails = false;
  bool comma = false, quote = false, backslash = false, crlf = false, entityTitle = false, twoCategories = false;
  for (const Item& item : cat.items) {
    // Ids are 11 characters and, by the set's size below, all distinct.
    EXPECT_EQ(item.id.size(), 11u);
    ids.insert(item.id);
    locations.insert(text::utf8FromGbk(item.location));
    conditions.insert(text::utf8FromGbk(item.condition));
    for (const std::string* f : {&item.expressFee, &item.emsFee, &item.postFee}) fees.insert(*f);
    for (const Sku& s : item.skus) {
      (s.fourMembers ? fourMembers : threeMembers) = true;
      numberStock |= s.stockAsNumber;
    }
    noThumbnails |= item.pictures == 0;
    comma |= text::contains(item.description, ",");
    quote |= text::contains(item.description, "\"");
    backslash |= text::contains(item.description, "\\");
    crlf |= text::contains(item.description, "\r\n");
    entityTitle |= text::contains(item.title, "&amp;") && !text::contains(item.title, "<");
    twoCategories |= text::contains(item.shopCategories, ",");
  }
  EXPECT_EQ(ids.size(), cat.items.size());
  for (const char* place : {"浙江杭州", "黑龙江哈尔滨", "上海", "吉林吉林", "内蒙古呼和浩特"})
    EXPECT_TRUE(locations.count(place)) << place;
  for (const char* c : {"全新", "二手", "个人闲置"}) EXPECT_TRUE(conditions.count(c)) << c;
  for (const char* fee : {"8.00", "12.50", "100.00"}) EXPECT_TRUE(fees.count(fee)) << fee;
  // Between them the items must have three- and four-member SKUs, numeric stock, and at least one
  // item without pictures.
  EXPECT_TRUE(threeMembers && fourMembers && numberStock && noThumbnails);
  EXPECT_TRUE(comma && quote && backslash && crlf && entityTitle && twoCategories);
  EXPECT_GE(cat.items.size(), 600u);
}

}  // namespace
}  // namespace luxi::market
