/*
 * Tests the field rule table behind the export: the 40-name CSV header built from it, the
 * extraction pattern for each column that has one, and the program-wide rules, which stay empty
 * until set up.
 */
#include "export/field_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "text/gbk.h"
#include "text/pattern.h"
#include "text/text.h"

using namespace luxi;

namespace {

// Sizes are GBK byte counts, and left and right take bytes. The first 9 bytes are four two-byte
// characters and a comma. The last 15 are the comma, six characters and CRLF.
TEST(FieldRules, HeaderIs40NamesJoinedByCommas) {
  const auto rules = exporting::buildFieldRules();
  EXPECT_EQ(rules.csvHeader.size(), 347u);
  EXPECT_EQ(std::count(rules.csvHeader.begin(), rules.csvHeader.end(), ','), 39);
  EXPECT_EQ(text::right(rules.csvHeader, 2), "\r\n");
  EXPECT_EQ(text::left(rules.csvHeader, 9), text::gbk("宝贝名称,"));
  EXPECT_EQ(text::right(rules.csvHeader, 15), text::gbk(",销售属性别名\r\n"));
}

// Patterns are indexed from 0 while the expected list counts columns from 1, so patterns[4] is
// column 5. Columns without a rule hold an empty pattern.
TEST(FieldRules, TableAndPatterns) {
  EXPECT_EQ(exporting::fieldRuleTable().size(), 689u);
  EXPECT_NE(text::right(exporting::fieldRuleTable(), 2), "\r\n");
  const auto rules = exporting::buildFieldRules();
  ASSERT_EQ(rules.patterns.size(), 40u);
  std::vector<int> withRule;
  for (int i = 0; i < 40; ++i)
    if (!rules.patterns[static_cast<std::size_t>(i)].empty()) withRule.push_back(i + 1);
  EXPECT_EQ(withRule, (std::vector<int>{1, 2, 3, 4, 5, 8, 10, 25}));
  // 新旧程度 holds the full-width colon (A3 BA), not an ASCII one.
  EXPECT_NE(rules.patterns[3].find("\xA3\xBA"), std::string::npos);
  EXPECT_EQ(rules.patterns[4], R"~("apiItemInfo":"(.*?)")~");
  EXPECT_EQ(rules.patterns[24], R"~("apiItemDesc":"(.*?)")~");
}

// Group 1 of each pattern is the cell. Column 1 keeps the HTML entity as written, and each lazy
// group stops at its first closing quote.
TEST(FieldRules, PatternsReadAnItemPage) {
  const auto rules = exporting::buildFieldRules();
  const std::string page = text::gbk(
      "<div class=\"tb-detail-hd\">\r\n<h3>好宝贝 &amp; 礼物</h3></div>"
      "<div id=\"J_itemViewed\" catId=\"50010850\" ...>"
      "rstShopcatlist:\"123,456\""
      "<span>宝贝类型：</span><em>全新</em>"
      "\"apiItemInfo\":\"http://h/info?i=1\",\"apiItemDesc\":\"http://h/desc?i=1\""
      "<input name=\"current_price\" type=\"hidden\" value= \"128.00\"/>"
      "<span id=\"J_SpanStock\" class=\"tb-count\">37</span>");
  struct Case {
    int column;
    std::string want;
  } cases[] = {
      {1, text::gbk("好宝贝 &amp; 礼物")}, {2, "50010850"}, {3, "123,456"},
      {4, text::gbk("全新")}, {5, "http://h/info?i=1"}, {8, "128.00"}, {10, "37"},
      {25, "http://h/desc?i=1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text::extract(page, rules.patterns[static_cast<std::size_t>(c.column - 1)], 1),
              c.want)
        << "column " << c.column;
}

// fieldRules() is shared program state, so this test checks the empty state only if nothing
// earlier in the process has set the rules up.
TEST(FieldRules, TheProgramsRulesAreEmptyUntilSetUp) {
  EXPECT_TRUE(exporting::fieldRules()->csvHeader.empty());
  EXPECT_TRUE(exporting::fieldRules()->patterns.empty());
  exporting::setUpFieldRules();
  const auto rules = exporting::fieldRules();
  EXPECT_EQ(rules->patterns.size(), 40u);
  EXPECT_EQ(rules->csvHeader.size(), 347u);
}

}  // namespace
