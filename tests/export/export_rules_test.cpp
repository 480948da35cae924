/*
 * Tests the export rules that rewrite cells before a row is written: price markup, added amounts,
 * rounding and stock on single prices and on every part of a sale combination; text replacements
 * on whole GBK characters; removal of the keeper's sentence; and cutting the title at 60 bytes.
 * They also cover the rules file's reading and writing, how rules are kept in an export record,
 * and how the CSV check flags a price the rules pushed to the floor. Rules are built from
 * key/value settings through setRule, the same settings the rules file and the record hold. Most
 * tests are case tables run in one loop.
 */
#include "export/export_rules.h"

#include <gtest/gtest.h>

#include "export/csv_check.h"
#include "export/export_record.h"
#include "export/field_rules.h"
#include "model/run_log.h"
#include "model/window_state.h"
#include "text/gbk.h"

using namespace luxi;
using namespace luxi::exporting;
using text::gbk;

namespace {

// Each setting must be accepted, so a mistyped key or value fails the test at that setting instead
// of leaving a rule quietly unset.
ExportRules rulesOf(std::initializer_list<std::pair<const char*, const char*>> settings) {
  ExportRules r;
  for (const auto& [key, value] : settings) EXPECT_EQ(setRule(r, key, value), RuleError::none) << key << value;
  return r;
}

// From the cases, markup is a percent of the price and "add" comes after it: 10.00 at -20% is
// 8.00, and minus 1.5 gives 6.50. Results round half up to the cent and never drop below 0.01.
// "yuan" rounds to whole yuan, so 0.40 becomes 0, which the floor lifts to 0.01. ".90" lifts a
// price to the next amount ending in .90 unless it already ends so: 9.91 becomes 10.90. With no
// price rule, or with markup 0 and cent rounding, the cell keeps its own form, so "12" stays "12".
TEST(ExportRulesPrice, TableOfPricesAndRules) {
  struct Case {
    const char* price;
    ExportRules rules;
    const char* want;
  } cases[] = {
      {"12.00", {}, "12.00"},  // no price rule: the cell stays as the page wrote it
      {"12", rulesOf({{"markup", "0"}, {"round", "cent"}}), "12"},
      {"100.00", rulesOf({{"markup", "10"}}), "110.00"},
      {"19.99", rulesOf({{"markup", "10"}}), "21.99"},   // 21.989 rounds up
      {"0.05", rulesOf({{"markup", "10"}}), "0.06"},     // 0.055: a half goes up
      {"0.15", rulesOf({{"markup", "-10"}}), "0.14"},    // 0.135: half up, not to even
      {"33.33", rulesOf({{"markup", "12.5"}}), "37.50"}, // 37.49625
      {"9.9", rulesOf({{"add", "2"}}), "11.90"},
      {"10.00", rulesOf({{"markup", "-20"}, {"add", "-1.5"}}), "6.50"},
      {"10.00", rulesOf({{"markup", "-100"}}), "0.01"},   // never below 0.01
      {"3.00", rulesOf({{"add", "-5"}}), "0.01"},
      {"12.49", rulesOf({{"round", "yuan"}}), "12.00"},
      {"12.50", rulesOf({{"round", "yuan"}}), "13.00"},
      {"0.40", rulesOf({{"round", "yuan"}}), "0.01"},
      {"9.90", rulesOf({{"round", ".90"}}), "9.90"},
      {"10.00", rulesOf({{"round", ".90"}}), "10.90"},
      {"9.91", rulesOf({{"round", ".90"}}), "10.90"},
      {"0.01", rulesOf({{"round", ".90"}}), "0.90"},
      {"100.00", rulesOf({{"markup", "8"}, {"round", ".90"}}), "108.90"},
      // Not a price: left as it is.
      {"", rulesOf({{"markup", "10"}}), ""},
      {"12.345", rulesOf({{"markup", "10"}}), "12.345"},
      {"10-20", rulesOf({{"markup", "10"}}), "10-20"},
      {"-5", rulesOf({{"markup", "10"}}), "-5"},
  };
  // The rules' description goes with each failure, so the message shows which settings were
  // applied.
  for (const auto& c : cases) EXPECT_EQ(applyToPrice(c.rules, c.price), c.want) << c.price << " " << describeRules(c.rules);
}

// Each part is price:stock::;properties;. The price takes the price rules, the stock rule replaces
// the stock, and the property pairs stay. The part priced 30 at +50% becomes 45.00, in two-decimal
// form.
TEST(ExportRulesPrice, EveryPartOfTheSaleCombination) {
  const std::string combination =
      "12.00:5::;1627207:28341;20509:28314;12.00:17::;1627207:28341;20509:28315;30:0::;1627207:3232483;";
  EXPECT_EQ(applyToSaleCombination(rulesOf({{"markup", "50"}, {"stock", "99"}}), combination),
            "18.00:99::;1627207:28341;20509:28314;18.00:99::;1627207:28341;20509:28315;45.00:99::;1627207:3232483;");
  // With only a stock rule, no price is rewritten, so "30" keeps its form.
  EXPECT_EQ(applyToSaleCombination(rulesOf({{"stock", "3"}}), combination),
            "12.00:3::;1627207:28341;20509:28314;12.00:3::;1627207:28341;20509:28315;30:3::;1627207:3232483;");
  // A replacement rule reaches no part of the combination.
  EXPECT_EQ(applyToSaleCombination(rulesOf({{"replace", "a=>b"}}), combination), combination);
  // A part whose price is no price keeps its values; the others still change.
  EXPECT_EQ(applyToSaleCombination(rulesOf({{"add", "1"}}), "x:5::;1:2;3.5:6::;1:3;"), "x:5::;1:2;4.50:6::;1:3;");
  EXPECT_EQ(applyToSaleCombination(rulesOf({{"add", "1"}}), ""), "");
}

// Replacements look at the text one GBK character at a time. Bytes that only look like the pattern
// across two characters, or a 0x5C trailing byte, are not matched. An empty right side deletes the
// match.
TEST(ExportRulesText, ReplacementsOnWholeGbkCharacters) {
  // 中文 is D6 D0 CE C4; 形 is D0 CE, the bytes across the two characters' boundary.
  ASSERT_EQ(gbk("形"), "\xD0\xCE");
  struct Case {
    std::vector<Replacement> replacements;
    std::string text, want;
  } cases[] = {
      {{{"形", "X"}}, gbk("中文"), gbk("中文")},
      {{{"文", "字"}}, gbk("中文中文"), gbk("中字中字")},
      {{{"正品", ""}, {"包邮", "不包邮"}}, gbk("正品T恤 包邮"), gbk("T恤 不包邮")},
      {{{"A", "B"}, {"B", "C"}}, "A", "C"},  // in order, each on what the one before left
      {{{"\\", "/"}}, "\x81\x5C\\", "\x81\x5C/"},  // 0x5C as a second byte is no backslash
  };
  for (const auto& c : cases) EXPECT_EQ(applyReplacements(c.replacements, c.text), c.want) << c.text;
}

// From the cases, the sentence starts at 掌柜, a quoted name and 说：, and runs through the first 。 or
// ！. Without either mark it stops before the next '<'. Every such sentence is removed, and text
// without the 说： form stays.
TEST(ExportRulesText, KeeperSentenceAsTheExportWritesIt) {
  struct Case {
    std::string description, want;
  } cases[] = {
      {"<p>温馨提示</p> <p>掌柜 '潮流馆主 '说：不满意7天包退。</p>", "<p>温馨提示</p> <p></p>"},
      {"掌柜'小王'说：好评返现！再见", "再见"},
      {"前掌柜 'a '说：没有句号</p>", "前</p>"},
      {"掌柜 '甲 '说：一。 掌柜 '乙 '说：二。", " "},
      {"掌柜推荐，品质保证", "掌柜推荐，品质保证"},  // not the keeper's sentence
      {"掌柜 'x' 不说", "掌柜 'x' 不说"},
  };
  // Descriptions go to GBK for the rule and back to UTF-8, so a failure prints readable text.
  for (const auto& c : cases)
    EXPECT_EQ(text::utf8FromGbk(removeKeeperSentences(gbk(c.description))), c.want) << c.description;
}

// The rules reach cells by index: 0 is the title, 2 the cell clear-shop-categories empties, 7 the
// price, 9 the stock, 24 the description and 36 the sale combination.
TEST(ExportRulesRow, EveryCellTheRulesName) {
  FieldValues v;
  v[0] = gbk("正品 包邮 短袖");
  v[2] = "1234,5678";
  v[7] = "19.90";
  v[9] = "7";
  v[24] = gbk("<p>正品</p> <p>掌柜 'a '说：好。</p>");
  v[36] = "19.90:3::;1:2;";
  FieldValues untouched = v;
  EXPECT_FALSE(applyRules({}, untouched).titleCut);
  EXPECT_EQ(untouched, v);  // no rule changes nothing

  // 19.90 doubled is 39.80, and .90 rounding lifts it to 39.90. The stock rule sets both the stock
  // cell and the stock of each combination part.
  const ExportRules rules = rulesOf({{"markup", "100"}, {"round", ".90"}, {"stock", "50"}, {"replace", "正品=>"},
                                     {"remove-keeper", "yes"}, {"clear-shop-categories", "yes"}});
  FieldValues want = v;
  want[0] = gbk(" 包邮 短袖");
  want[2] = "";
  want[7] = "39.90";
  want[9] = "50";
  want[24] = gbk("<p></p> <p></p>");
  want[36] = "39.90:50::;1:2;";
  EXPECT_FALSE(applyRules(rules, v).titleCut);
  EXPECT_EQ(v, want);
}

TEST(ExportRulesRow, LongTitleCutAtACharacter) {
  // 29 two-byte characters and "ab" are 60 bytes; one more character is over.
  std::string title;
  for (int i = 0; i < 29; ++i) title += gbk("衣");
  // Replacing "a" with "ab" brings the title to exactly 60 bytes, which stays whole. One more
  // two-byte character makes 62 bytes, so that character is dropped and the uncut title is kept in
  // fullTitle.
  const ExportRules rules = rulesOf({{"replace", "a=>ab"}});
  FieldValues v;
  v[0] = title + "a";
  EXPECT_FALSE(applyRules(rules, v).titleCut);
  EXPECT_EQ(v[0], title + "ab");
  v[0] = title + "a" + gbk("衣");
  const RowRuled ruled = applyRules(rules, v);
  EXPECT_TRUE(ruled.titleCut);
  EXPECT_EQ(ruled.fullTitle, title + "ab" + gbk("衣"));
  EXPECT_EQ(v[0], title + "ab");
  // Three bytes of two two-byte characters keep only the first two bytes.
  EXPECT_EQ(cutAtCharacter(gbk("衣衣"), 3), gbk("衣"));  // never half a character

  // The run log tells the cut under the row's title.
  tellTitleCut(gbk("行标题"), title + "ab");
  // The run log is shared program state, so the test reads its last line instead of a fixed one.
  // The line holds the row's title, two spaces, the notice and the cut title.
  const model::RunLog& log = model::windowState().runLog();
  EXPECT_EQ(log.lineText(log.lineCount() - 1), gbk("行标题  宝贝名称超过60字节，已截短为：") + title + "ab");
}

// The text starts with a UTF-8 byte order mark and includes a comment, a blank line and a CRLF
// ending; all must be accepted. On success line is 0. 12.5 percent is kept as 1250 basis points,
// and -2 as -200 cents. Spaces around "=" are trimmed, but in "包邮 => 不包邮" the spaces beside "=>"
// stay part of both sides.
TEST(ExportRulesFile, ReadsSettingsAndNamesTheWrongLine) {
  ExportRules r;
  int line = -1;
  const std::string good =
      "\xEF\xBB\xBF# my rules\nmarkup = 12.5\n\nadd=-2\r\nround = .90\nstock = 10\n"
      "replace = 正品=>\nreplace = 包邮 => 不包邮\nremove-keeper = yes\nclear-shop-categories = no\n";
  ASSERT_EQ(readRulesText(good, r, line), RuleError::none);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(r.markupBasisPoints, 1250);
  EXPECT_EQ(r.addCents, -200);
  EXPECT_EQ(r.rounding, PriceRounding::ninety);
  EXPECT_EQ(r.stock, 10);
  EXPECT_EQ(r.replacements, (std::vector<Replacement>{{"正品", ""}, {"包邮 ", " 不包邮"}}));
  EXPECT_TRUE(r.removeKeeper);
  EXPECT_FALSE(r.clearShopCategories);
  // What the file writes reads back as the same rules.
  ExportRules again;
  ASSERT_EQ(readRulesText(rulesFileText(r), again, line), RuleError::none);
  EXPECT_EQ(again, r);

  // line counts every line, comments and blanks included, from 1. From the cases, markup below
  // -100 or with three decimals is refused, and so are stock -1 and 1000000. A replacement needs
  // "=>", a non-empty left side and text GBK can encode. Yes/no keys take only yes or no.
  struct Case {
    const char* text;
    RuleError error;
    int line;
  } cases[] = {
      {"markup = 10\nprice = 3\n", RuleError::unknownKey, 2},
      {"# c\n\nmarkup = ten\n", RuleError::markup, 3},
      {"markup = -101\n", RuleError::markup, 1},
      {"markup = 1.234\n", RuleError::markup, 1},
      {"add = 1.\n", RuleError::add, 1},
      {"round = up\n", RuleError::round, 1},
      {"stock = -1\n", RuleError::stock, 1},
      {"stock = 1000000\n", RuleError::stock, 1},
      {"replace = 正品\n", RuleError::replace, 1},
      {"replace = =>x\n", RuleError::replace, 1},
      {"replace = 😀=>x\n", RuleError::replace, 1},  // GBK cannot hold it
      {"remove-keeper = true\n", RuleError::yesNo, 1},
      {"markup 10\n", RuleError::noLine, 1},
  };
  for (const auto& c : cases) {
    // Each case starts from empty rules, so its error cannot come from an earlier case's settings.
    ExportRules any;
    EXPECT_EQ(readRulesText(c.text, any, line), c.error) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
  }
}

// Only the settings that differ are listed, as key: old → new, with "-" for a setting one side
// leaves unset.
TEST(ExportRulesFile, DifferencesAreNamed) {
  const ExportRules a = rulesOf({{"markup", "10"}, {"replace", "a=>b"}});
  const ExportRules b = rulesOf({{"markup", "20"}, {"replace", "a=>b"}, {"stock", "5"}});
  EXPECT_EQ(ruleDifferences(a, b), (std::vector<std::string>{"markup: 10 → 20", "stock: - → 5"}));
  EXPECT_TRUE(ruleDifferences(a, a).empty());
}

// The record keeps the rules on a "rules" line after the work line, as ruleSettings joined by
// tabs. A version 2 record without that line, or a version 1 record, reads with empty rules.
TEST(ExportRulesRecord, KeptWithTheRecordAndOlderRecordsHaveNone) {
  const std::string header = "h\r\n";
  const ExportRules rules = rulesOf({{"markup", "-5"}, {"replace", "正品=>好货"}, {"clear-shop-categories", "yes"}});
  const std::string withRules = "luxi export record 2\nwork\t1\nrules\t" + [&] {
    std::string s;
    for (const std::string& setting : ruleSettings(rules)) s += (s.empty() ? "" : "\t") + setting;
    return s;
  }() + "\n";
  auto read = matchRecord(header, withRules, header);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rules, rules);
  EXPECT_EQ(read->work, std::vector<std::string>{"1"});
  for (const std::string older : {"luxi export record 2\nwork\t1\n", "luxi export record 1\n"}) {
    read = matchRecord(header, older, header);
    ASSERT_TRUE(read) << older;
    EXPECT_TRUE(read->rules.empty());
  }
  // A setting this Luxi does not know: the record could not be gone on with the same rules.
  EXPECT_FALSE(matchRecord(header, "luxi export record 2\nwork\t1\nrules\tmarkup=x\n", header));
}

// Here the floor notice appears only when the record's rules can change prices and the price cell
// is 0.01. The detail lists every setting, with those the record left out shown at their defaults.
// It is a notice, not a problem.
TEST(ExportRulesCheck, APriceTheRulesBroughtTo001IsANotice) {
  const std::string header = buildFieldRules().csvHeader;
  FieldValues v;
  v[0] = "t";
  v[3] = "0";
  v[9] = "1";
  v[7] = "0.01";
  const std::string csv = header + csvLine(v);
  const std::string record = "luxi export record 2\nwork\nrules\tmarkup=-100\tadd=0\tround=cent\n";
  // Only floor findings are counted, so other findings about this sparse row do not matter.
  const auto floor = [](const std::vector<Finding>& findings) {
    int n = 0;
    for (const Finding& f : findings) n += f.kind == FindingKind::kPriceAtFloor;
    return n;
  };
  const auto findings = checkCsv(csv, "", record);
  ASSERT_EQ(floor(findings), 1);
  EXPECT_FALSE(isProblem(FindingKind::kPriceAtFloor));
  for (const Finding& f : findings) {
    if (f.kind != FindingKind::kPriceAtFloor) continue;
    EXPECT_EQ(f.detail, "markup=-100 add=0 round=cent remove-keeper=no clear-shop-categories=no");
    EXPECT_EQ(f.column, text::gbk("宝贝价格"));
  }
  // The source's own 0.01, without rules or with rules that keep prices, is nothing to tell.
  EXPECT_EQ(floor(checkCsv(csv, "", "luxi export record 2\nwork\n")), 0);
  EXPECT_EQ(floor(checkCsv(csv, "", "luxi export record 2\nwork\nrules\tstock=5\n")), 0);
  EXPECT_EQ(floor(checkCsv(csv, "")), 0);
}

}  // namespace
