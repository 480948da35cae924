/*
 * Pulls the shop address, the listing items, the page count and the category lists out of
 * marketplace pages. Each pattern is compiled once, as a function static, and each captured text
 * is cleaned afterwards. Links go through cleanEntities only, while titles and names also have
 * their character references decoded by cleanName. listedItems and isListingPage share one pattern
 * for the section between the two "下一页" pagers.
 */
#include "shop/shop_page_parsers.h"

#include <cmath>

#include "text/gbk.h"
#include "text/pattern.h"
#include "text/references.h"
#include "text/text.h"

namespace luxi::shop {
using text::gbk;
using text::Pattern;

std::string shopAddressIn(std::string_view searchPage) {
  // The pattern is converted to GBK so that it matches the page's bytes; group 1 is the link.
  static const Pattern keeper(gbk(R"~(<label>掌柜:</label>.*?href="(.*?)".*?>(.*?)<\/a>)~"));
  return text::subMatchText(text::search(keeper, searchPage), searchPage, 1);
}

std::string cleanEntities(std::string_view t) {
  static const Pattern quoted(R"~("(.*?)")~");
  std::string s(text::textOf(t));
  // Text without "<" is kept whole; text with markup keeps only its first double-quoted part, so
  // <a href="x.htm"> becomes x.htm.
  if (text::contains(s, "<")) s = text::subMatchText(text::search(quoted, s), s, 1);
  return text::cleanEscapes(s);
}

std::string cleanName(std::string_view t) { return text::decodeReferences(cleanEntities(t)); }

std::string baseAddress(std::string_view shopAddress) {
  std::string base(text::textOf(shopAddress));
  // An address already ending in "/" gets only "?search=y"; one without it gets "/?search=y".
  if (text::right(base, 1) != "/") base += '/';
  return base + "?search=y";
}

int pageCount(std::string_view page, bool* capped) {
  static const Pattern pageInfo(R"~(<span class="page-info">1/([0-9]+)<\/span>)~");
  const double n = text::toNumber(text::subMatchText(text::search(pageInfo, page), page, 1));
  const bool over = n > kMaxPlannedPages;
  // capped is set before the clamp, so a page claiming 9000 pages returns 5000 with capped true; a
  // count of 24 returns 24, and anything below 1 returns 0.
  if (capped) *capped = over;
  if (over) return kMaxPlannedPages;
  return n >= 1 ? static_cast<int>(std::trunc(n)) : 0;
}

namespace {
// The items stand between the pager above them and the pager below them.
const Pattern& itemSection() {
  // The lazy group takes the shortest stretch from the first "下一页<" to the next ">下一页", so the
  // items lie between the first pager and the one that follows it.
  static const Pattern section(gbk("下一页<(.*?)>下一页"));
  return section;
}
}  // namespace

bool isListingPage(std::string_view page) { return !text::search(itemSection(), page).empty(); }

std::vector<ListedItem> listedItems(std::string_view page) {
  const Pattern& section = itemSection();
  static const Pattern item(
      R"~(class="desc">.*?href=["'](.*?)["'].*?>(.*?)<\/a>.*?<div class="price">.*?<strong>(.*?)<\/strong>)~");
  static const std::string kYuan = gbk("元");
  // The items are read where they stand in the page, with no copy of the section and no list of
  // matches: what a page of a hundred thousand items costs is the items themselves.
  const std::string_view items = text::subMatchView(text::search(section, page), page, 1);
  std::vector<ListedItem> found;
  text::forEachMatch(item, items, [&](const text::SearchResult& m) {
    // An item without a link could never be exported, and all such items would share one row.
    std::string link = cleanEntities(text::subMatchView(m, items, 1));
    if (link.empty()) return;
    // The price is the strong text with every "元" removed, so 12.50元 becomes 12.50.
    found.push_back({std::move(link), cleanName(text::subMatchView(m, items, 2)),
                     text::replaceAll(text::subMatchView(m, items, 3), kYuan, "")});
  });
  return found;
}

FlatCategories flatCategories(std::string_view homePage) {
  static const Pattern category(R"~(class="cat">.*?href=["'](.*?)["']>(.*?)<\/a>)~");
  static const Pattern heading(R"~(class="cat J_CatHeader">.*?href=.*?>(.*?)<\/a>)~");
  FlatCategories flat;
  // Only the first heading in the page is taken.
  flat.heading = cleanName(text::subMatchText(text::search(heading, homePage), homePage, 1));
  // Every match is taken in page order; group 2 is the name and group 1 the link.
  text::forEachMatch(category, homePage, [&](const text::SearchResult& m) {
    flat.categories.push_back({cleanName(text::subMatchView(m, homePage, 2)),
                               cleanEntities(text::subMatchView(m, homePage, 1))});
  });
  return flat;
}

std::vector<CategoryGroup> categoryGroups(std::string_view homePage) {
  // [\s\S]*? lets a group's body span lines up to the first "</ul".
  static const Pattern group(R"~(class="cat expand".*?>([\s\S]*?)<\/ul)~");
  static const Pattern groupHeading(R"~(<h4.*?class="cat-hd.*?<a.*?href=["'](.*?)["']>(.*?)<\/a>)~");
  // The subcategory list runs from the cat-bd opening to the end of the group's body.
  static const Pattern subcategoryList(R"~(<ul class="cat-bd".*?>([\s\S]*))~");
  static const Pattern subcategory(R"~(<a.*?href="(.*?)">(.*?)<\/a>)~");
  std::vector<CategoryGroup> groups;
  text::forEachMatch(group, homePage, [&](const text::SearchResult& g) {
    const std::string_view body = text::subMatchView(g, homePage, 1);
    CategoryGroup out;
    // A group whose heading does not match still gets an entry, with an empty name and whatever
    // subcategories its list holds.
    out.name = cleanName(text::subMatchView(text::search(groupHeading, body), body, 2));
    const std::string_view list = text::subMatchView(text::search(subcategoryList, body), body, 1);
    text::forEachMatch(subcategory, list, [&](const text::SearchResult& m) {
      out.subcategories.push_back({cleanName(text::subMatchView(m, list, 2)),
                                   cleanEntities(text::subMatchView(m, list, 1))});
    });
    groups.push_back(std::move(out));
  });
  return groups;
}

}  // namespace luxi::shop
