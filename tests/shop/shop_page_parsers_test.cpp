// What the shop discovery reads from pages, on hand-made pages: one table per reading.

#include <gtest/gtest.h>

#include "shop/query_presenter.h"
#include "shop/shop_page_parsers.h"
#include "shop/shop_search.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/marketplace.h"

namespace {

using namespace luxi::shop;
using luxi::text::gbk;

// encodeShopName escapes every byte except ASCII letters and digits as %XX in upper-case hex, so
// each byte of a two-byte GBK character gets its own escape, and '.', '-', '_' and '~' are escaped
// too.
TEST(ShopNameEncoding, EveryByteButLettersAndDigitsIsEscaped) {
  struct Case {
    std::string name, sent;
  };
  // The embedded zero byte ends the name, so "a\0b" encodes as just "a"; an empty name gives an
  // empty result.
  for (const Case& c : {Case{"abcXYZ019", "abcXYZ019"}, Case{"abc 1", "abc%201"},
                        Case{"a.b-c_d~", "a%2Eb%2Dc%5Fd%7E"}, Case{"\t+", "%09%2B"},
                        Case{gbk("店"), "%B5%EA"}, Case{gbk("宝贝"), "%B1%A6%B1%B4"},
                        Case{"", ""}, Case{std::string("a\0b", 3), "a"}})
    EXPECT_EQ(encodeShopName(c.name), c.sent) << c.name;
}

// Spaces, tabs, CR, LF and the full-width space go from both ends; inner spaces stay, and a name
// of white space alone becomes empty.
TEST(ShopNameTrim, WhiteSpaceAroundTheNameGoesAsciiAndFullWidth) {
  struct Case {
    std::string in, out;
  };
  // The full-width space is two GBK bytes, and trimming takes it off only as a whole character.
  const std::string ideographic = gbk("　");
  for (const Case& c : {Case{gbk("老街杂货铺"), gbk("老街杂货铺")}, Case{gbk("  老街 杂货铺\t"), gbk("老街 杂货铺")},
                        Case{"\r\n" + ideographic + gbk("鹭溪百货") + ideographic + " \n", gbk("鹭溪百货")},
                        // "啊" ends in the byte A1: only a whole full-width space after it goes.
                        Case{gbk("啊") + ideographic, gbk("啊")}, Case{ideographic + "\t ", ""}})
    EXPECT_EQ(trimmedShopName(c.in), c.out) << luxi::text::utf8FromGbk(c.in);
}

// The page counts as a listing page only if it holds two "下一页" pagers with a list between them; a
// lone pager word or the search form is not enough.
TEST(PageKinds, ListingPagesAreKnownByTheirOwnParts) {
  const std::string form = "<form action=\"http://h/browse/shop_search.htm\" method=\"get\">";
  const std::string pagers = gbk("<span class=\"page-end\">下一页</span><ul></ul><span class=\"page-end\">下一页</span>");
  const std::string busy = gbk("<html><body>系统繁忙，请稍后再试。</body></html>");
  // An empty category has its pagers and nothing between them: a listing page all the same.
  EXPECT_TRUE(isListingPage(pagers));
  // A zero byte in front of the pagers hides them, like the busy page, the form, the bare word and
  // empty text.
  for (const std::string& page : {busy, form, gbk("下一页"), std::string("\0", 1) + pagers, std::string()})
    EXPECT_FALSE(isListingPage(page));
}

// Only the first "掌柜:" label counts, and its following link gives the address; the second shop is
// ignored.
TEST(ShopSearchPage, TheFirstKeeperLabelGivesTheAddress) {
  const std::string keeper = gbk("<label>掌柜:</label>");
  EXPECT_EQ(shopAddressIn(keeper + "<a href=\"http://h/shop1\" x>one</a>" + keeper +
                          "<a href=\"http://h/shop2\">two</a>"),
            "http://h/shop1");
  // Any other label text, such as "卖家:", yields an empty address.
  EXPECT_EQ(shopAddressIn(gbk("<label>卖家:</label><a href=\"http://h/shop1\">one</a>")), "");
  EXPECT_EQ(shopAddressIn(""), "");
}

// cleanEntities turns "&amp;" into "&" first, then quote references into plain quotes; markup is
// replaced by its title value, or by nothing when it has none.
TEST(EntityCleanUp, MarkupQuotesAndEscapedAmpersands) {
  struct Case {
    std::string in, out;
  };
  // "&amp;quot;" becomes a single quote character, so the quote reference is decoded only after
  // the ampersand is.
  for (const Case& c : {Case{"plain", "plain"}, Case{"a&amp;b", "a&b"},
                        Case{"http://h/i.htm?id=1&amp;x=2", "http://h/i.htm?id=1&x=2"},
                        Case{"&amp;quot;", "\""}, Case{"say &quot;hi&rdquo;", "say \"hi\""},
                        Case{"<span title=\"T &amp; U\">T</span>", "T & U"},
                        Case{"<b>no quotes</b>", ""}, Case{"", ""}})
    EXPECT_EQ(cleanEntities(c.in), c.out) << c.in;
}

TEST(ListingPage, BaseAddressAndPageCount) {
  // Whether or not the shop address ends in a slash, exactly one slash comes before "?search=y".
  EXPECT_EQ(baseAddress("http://h/shop1"), "http://h/shop1/?search=y");
  EXPECT_EQ(baseAddress("http://h/shop1/"), "http://h/shop1/?search=y");

  struct Case {
    std::string page;
    int count;
    bool capped;
  };
  const std::string info = "<span class=\"page-info\">";
  // Only "1/N" page info gives a count: "2/24" and a non-number give 0, and a count too large to
  // hold, even past 64 bits, becomes kMaxPlannedPages with the cap flag set.
  for (const Case& c : {Case{info + "1/24</span>", 24, false}, Case{info + "1/1</span>", 1, false},
                        Case{"no page info", 0, false}, Case{info + "1/x</span>", 0, false},
                        Case{info + "2/24</span>", 0, false},
                        Case{info + "1/999999999</span>", kMaxPlannedPages, true},
                        Case{info + "1/99999999999999999999999</span>", kMaxPlannedPages, true}}) {
    // The flag starts opposite to the expected value, so the check fails unless pageCount writes
    // it in every case.
    bool capped = !c.capped;
    EXPECT_EQ(pageCount(c.page, &capped), c.count) << c.page;
    EXPECT_EQ(capped, c.capped) << c.page;
  }
}

TEST(ListingPage, ItemsStandBetweenTheTwoPagers) {
  // Builds one entry in the listing markup: a desc link holding the title, then a price div whose
  // strong text is the price.
  const auto entry = [](const std::string& link, const std::string& title, const std::string& price) {
    return "<div class=\"desc\"><a href=\"" + link + "\" target=\"_blank\">" + title +
           "</a></div><div class=\"price\"><span>x</span><strong>" + price + "</strong></div>";
  };
  const std::string next = gbk("下一页");
  // Titles are read as text (references decoded after the clean-up); links get the clean-up alone.
  const std::string items = entry("http://h/item.htm?id=1&amp;a=b&#38;c", gbk("&lt;包邮&gt; A &amp; B&hellip;"),
                                  gbk("25.00元")) +
                            entry("", "no link", "1") + entry("amp;", "nothing left once cleaned", "1") +
                            entry("http://h/item.htm?id=2", "<span title=\"Two &amp;lt;2&amp;gt;\">Two</span>", "3");
  // Of the four entries, the one with an empty link and the one whose link is empty after clean-up
  // are dropped, leaving two.
  const auto found = listedItems("<a>" + next + "</a>" + items + "<a>" + next + "</a>");
  ASSERT_EQ(found.size(), 2u);  // an entry without a link is no item
  EXPECT_EQ(found[0].link, "http://h/item.htm?id=1&a=b&#38;c");
  EXPECT_EQ(found[0].title, gbk("<包邮> A & B…"));
  // The trailing "元" is dropped from the price.
  EXPECT_EQ(found[0].price, "25.00");
  EXPECT_EQ(found[1].title, "Two <2>");
  EXPECT_EQ(found[1].price, "3");
  // Without the pager above them, no items are read at all.
  EXPECT_TRUE(listedItems(items + "<a>" + next + "</a>").empty());  // no pager above the items
}

// The J_CatHeader entry supplies the heading; every other "cat" entry is a flat category, and its
// link may be in single quotes.
TEST(HomePage, FlatCategoriesWithAndWithoutHeading) {
  const std::string heading =
      "<li class=\"cat J_CatHeader\"><h4><a href=\"http://h/s\">" + gbk("所有宝贝&middot;") + "</a></h4></li>";
  const std::string cats = "<li class=\"cat\"><a href=\"http://h/c-1.htm?search=y&amp;n=1\">A &amp; B&#33;</a></li>"
                           "<li class=\"cat\"><a href='http://h/c-2.htm'>C</a></li>";
  FlatCategories flat = flatCategories(heading + cats);
  EXPECT_EQ(flat.heading, gbk("所有宝贝·"));
  ASSERT_EQ(flat.categories.size(), 2u);
  EXPECT_EQ(flat.categories[0].name, "A & B!");
  EXPECT_EQ(flat.categories[0].link, "http://h/c-1.htm?search=y&n=1");
  EXPECT_EQ(flat.categories[1].link, "http://h/c-2.htm");
  // Without the header entry, the heading is empty and the categories are still read.
  flat = flatCategories(cats);
  EXPECT_EQ(flat.heading, "");
  EXPECT_EQ(flat.categories.size(), 2u);
}

TEST(HomePage, GroupsWithAndWithoutHeadingOrSubcategories) {
  const auto group = [](const std::string& heading, const std::string& subs) {
    return "<li class=\"cat expand\">" + heading + subs + "</ul></li>";
  };
  const std::string heading = "<h4 class=\"cat-hd\"><a href=\"http://h/g\">G &amp; H</a></h4>";
  const std::string subs = "<ul class=\"cat-bd\"><li><a href=\"http://h/s1\">S1</a></li>"
                           "<li><a href=\"http://h/s2\">&lt;S2&gt;</a></li>";
  // The three groups are a heading with a link, a heading without one (empty name, subcategories
  // kept) and a list not marked cat-bd (no subcategories).
  const auto groups = categoryGroups(group(heading, subs) + group("<h4>no link</h4>", subs) +
                                     group(heading, "<ul class=\"other\">"));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "G & H");
  ASSERT_EQ(groups[0].subcategories.size(), 2u);
  EXPECT_EQ(groups[0].subcategories[1].name, "<S2>");
  EXPECT_EQ(groups[0].subcategories[1].link, "http://h/s2");
  EXPECT_EQ(groups[1].name, "");
  EXPECT_EQ(groups[1].subcategories.size(), 2u);
  EXPECT_EQ(groups[2].name, "G & H");
  EXPECT_TRUE(groups[2].subcategories.empty());
  // Flat "cat" entries without "expand" make no group.
  EXPECT_TRUE(categoryGroups("<li class=\"cat\">flat only</li>").empty());
}

// A crawl with pages given up ends "查询结束", never "查询完毕", telling about how many items are
// missing; a stop before any listing page tells no "0/0".
TEST(CrawlEnd, TheMessageTellsWhatWasNotRead) {
  // The missing estimate comes from items per read page: 440/22 = 20, times 2 pages = 40; 9/2 =
  // 4.5, shown as about 5 for one page; with no page read, 20 per page is assumed.
  const struct {
    Crawl::Counts counts;
    int items;
    const char* end;
    const char* stop;
  } cases[] = {
      {{.planned = 24, .read = 24}, 480, "查询完毕。", "查询已停止：已读取24/24页，共480个宝贝。"},
      {{.planned = 24, .read = 22, .givenUp = 2}, 440, "查询结束，有2页未能读取（缺少约40个宝贝），请稍后再查。",
       "查询已停止：已读取22/24页，共440个宝贝。有2页未能读取，详见运行日志。"},
      {{.planned = 3, .read = 2, .givenUp = 1, .countUnknown = 1}, 9,
       "查询结束，有1页未能读取（缺少约5个宝贝），另有1个分类的页数未知，请稍后再查。",
       "查询已停止：已读取2/3页，共9个宝贝。有1页未能读取，详见运行日志。"},
      {{.planned = 5000, .read = 4998, .givenUp = 2, .capped = true}, 99960,
       "查询结束，有2页未能读取（缺少约40个宝贝），请稍后再查。店铺的宝贝列表页超过5000页，只读取前5000页。",
       "查询已停止：已读取4998/5000页，共99960个宝贝。店铺的宝贝列表页超过5000页，只读取前5000页。有2页未能读取，详见运行日志。"},
      // No page read: a full page is missing.
      {{.planned = 1, .givenUp = 1}, 0, "查询结束，有1页未能读取（缺少约20个宝贝），请稍后再查。",
       "查询已停止：已读取0/1页，共0个宝贝。有1页未能读取，详见运行日志。"},
      {{}, 0, "查询完毕。", "查询已停止：还没有读取宝贝列表页。"},
  };
  for (const auto& c : cases) {
    // gbk turns the expected literals into the GBK bytes the message functions return.
    EXPECT_EQ(crawlEndMessage(c.counts, c.items), gbk(c.end));
    EXPECT_EQ(crawlStopMessage(c.counts, c.items), gbk(c.stop));
  }
  // A page with the too-frequent-access notice is classed as StandInPage::block.
  EXPECT_EQ(luxi::web::marketplace::standInPage(gbk("<p>我们的系统检测到您所在的网络对淘宝网的访问请求过于频繁。</p>")),
            luxi::web::marketplace::StandInPage::block);
}

}  // namespace
