/*
 * Tests the pieces that turn a fetched item page into CSV cells: cell cleaning and quoting, the
 * 40-cell line, the sale combination read from skuMap JSON, sale property aliases, shipping fees,
 * splitting a location into province and city, and picture names claimed without repeats across
 * threads.
 */
#include "export/item_details.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "export/csv_line.h"
#include "export/picture_names.h"
#include "text/gbk.h"

using namespace luxi;
using namespace luxi::exporting;
using text::gbk;

namespace {

// From the cases, each CR, LF or CRLF becomes one space: "a\n\r\nb\r" gives "a  b ". Backslashes
// that are whole characters are dropped. A value holding a comma or quote is quoted, with its
// quotes doubled, and every cell ends with a comma.
TEST(CsvCell, Formatting) {
  // A character whose second byte is 0x5C, as many GBK characters have.
  const std::string fiveC = "\x81\x5C";
  struct Case {
    std::string value, want;
  } cases[] = {
      {"", ","},
      {"abc", "abc,"},
      {"a,b", "\"a,b\","},
      {"say \"hi\"", "\"say \"\"hi\"\"\","},
      {"a\\b", "ab,"},
      {"a\r\nb", "a b,"},
      {"a\rb\nc", "a b c,"},  // a lone CR or LF too: the line stays one record
      {"a\n\r\nb\r", "a  b ,"},
      {"a\\\r\nb", "a b,"},  // the backslash goes first, then the pair
      {fiveC + "\\", fiveC + ","},
      {gbk("价格,元"), "\"" + gbk("价格,元") + "\","},
      // A high byte without a GBK second byte after it hides no comma, quote or line break.
      {"\xF5,", "\"\xF5,\","},
      {"\xF5\"", "\"\xF5\"\"\","},
      {"\xF5\n", "\xF5 ,"},
      {"\xF5\r\n", "\xF5 ,"},
      {"\x80\\", "\x80,"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvCell(c.value), c.want) << c.value;
}

// Each of the 40 cells is followed by its comma, so v[10] lands after 10 commas, and CRLF ends the
// line.
TEST(CsvLine, FortyCellsEachWithComma) {
  FieldValues v;
  v[10] = "7";
  const std::string line = csvLine(v);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 40);
  EXPECT_EQ(line, std::string(10, ',') + "7" + std::string(30, ',') + "\r\n");
}

// Members are taken by position: the second is the price, the third the stock, then "::" and the
// map key. Numbers are written as their text. An object of four members adds nothing, and
// malformed input gives "".
TEST(SaleCombination, Table) {
  struct Case {
    const char* name;
    std::string object, want;
  } cases[] = {
      {"two members of three",
       R"({"skuMap":{";1627207:28341;":{"skuId":"1","price":"9.90","stock":"5"},";1627207:3232483;":{"a":"x","b":"y","c":"z"}} })",
       "9.90:5::;1627207:28341;y:z::;1627207:3232483;"},
      {"four members add nothing", R"({"skuMap":{"k":{"a":"1","b":"2","c":"3","d":"4"}}})", ""},
      {"number becomes its text", R"({"skuMap":{"k":{"a":"1","price":12.5,"stock":7}}})", "12.5:7::k"},
      {"no skuMap", R"({"other":1})", ""},
      {"skuMap not an object", R"({"skuMap":[1,2,3]})", ""},
      {"not json", "{skuMap:", ""},
      {"empty", "", ""},
      {"members by position, not name", R"({"skuMap":{"m":{"z":"1","y":"2","x":"3"}}})", "2:3::m"},
  };
  for (const auto& c : cases) EXPECT_EQ(saleCombinationText(c.object), c.want) << c.name;
}

// Pairs come out as data-value:title; in page order, with entities in the title decoded as the
// expectation shows.
TEST(SalePropertyAliases, InPageOrderAsTheSellerReadsThem) {
  const std::string page = gbk(
      R"(<li data-value="1627207:28341" title="黑色" class="tb-txt"><a>黑色</a></li>)"
      R"(<li data-value="20509:28314" title="S" class="tb-txt">)"
      R"(<li data-value="1627207:3232483" title="军绿&amp;卡其 &ldquo;宽松&rdquo;" class="tb-txt">)");
  EXPECT_EQ(salePropertyAliases(page), gbk("1627207:28341:黑色;20509:28314:S;1627207:3232483:军绿&卡其 “宽松\";"));
  EXPECT_EQ(salePropertyAliases("<li>none</li>"), "");
}

// From the cases, bearer is "1" when the seller pays, and then every fee is "0"; otherwise bearer
// is "2". Fees drop trailing zeros, so 25.50 becomes 25.5. A fee that is missing or not a number
// is "0".
TEST(Shipping, Table) {
  struct Case {
    std::string page;
    Shipping want;
  } cases[] = {
      {gbk("卖家承担运费 快递:10.00元"), {"1", "0", "0", "0"}},
      {gbk("快递:10.00元 EMS:25.50元 平邮:8.00元"), {"2", "8", "25.5", "10"}},
      {gbk("平邮::12.50元"), {"2", "12.5", "0", "0"}},
      {gbk("快递:免费元"), {"2", "0", "0", "0"}},
      {"", {"2", "0", "0", "0"}},
  };
  for (const auto& c : cases) {
    const Shipping s = readShipping(c.page);
    EXPECT_EQ(s.bearer, c.want.bearer);
    EXPECT_EQ(s.surface, c.want.surface) << text::utf8FromGbk(c.page);
    EXPECT_EQ(s.ems, c.want.ems);
    EXPECT_EQ(s.express, c.want.express);
  }
}

// The province is the longest listed name at the start of the location, and the rest is the city:
// 吉林吉林 splits into two 吉林. As 火星基地 and 澳门半岛 show, a location that is not split stays whole as the
// province, with no city.
TEST(Location, LongestListedNameIsTheProvince) {
  EXPECT_EQ(placeNameList().size(), 2061u);
  struct Case {
    const char *location, *province, *city;
  } cases[] = {
      {"浙江杭州", "浙江", "杭州"},   {"黑龙江哈尔滨", "黑龙江", "哈尔滨"},
      {"内蒙古呼和浩特", "内蒙古", "呼和浩特"}, {"吉林吉林", "吉林", "吉林"},
      {"上海", "上海", ""},           {"火星基地", "火星基地", ""},
      {"", "", ""},                   {"澳门半岛", "澳门半岛", ""},
  };
  for (const auto& c : cases) {
    const Place p = splitLocation(gbk(c.location));
    EXPECT_EQ(p.province, gbk(c.province)) << c.location;
    EXPECT_EQ(p.city, gbk(c.city)) << c.location;
  }
}

TEST(PictureNames, FormAndUniquenessAcrossWorkers) {
  const std::string name = randomPictureName();
  ASSERT_EQ(name.size(), 25u);
  for (char c : name) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << name;

  // Five threads claim through one TextSet. All 10000 names must differ and be in the set, so
  // claiming has to check and add as one step across threads.
  exporting::TextSet used;
  std::vector<std::thread> workers;
  std::vector<std::vector<std::string>> got(5);
  for (int w = 0; w < 5; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < 2000; ++i) got[static_cast<std::size_t>(w)].push_back(claimPictureName(used));
    });
  for (auto& t : workers) t.join();
  std::set<std::string> all;
  for (const auto& g : got) all.insert(g.begin(), g.end());
  EXPECT_EQ(all.size(), 10000u);
  EXPECT_EQ(used.size(), 10000u);

  // A digit is as likely as a letter: about half of many characters are digits.
  int digits = 0;
  // 400 names of 25 characters give 10000 characters. An even pick among 36 characters would give
  // about 28% digits, so 0.5 means digits and letters carry equal weight.
  for (int i = 0; i < 400; ++i)
    for (char c : randomPictureName()) digits += (c <= '9');
  EXPECT_NEAR(digits / 10000.0, 0.5, 0.05);
}

}  // namespace
