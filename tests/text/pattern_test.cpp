#include "text/pattern.h"

#include <gtest/gtest.h>

#include "text/gbk.h"

using namespace luxi::text;

namespace {

TEST(Pattern, Extract) {
  struct Case {
    const char* name;
    std::string text, pattern;
    int group;
    std::string want;
  } cases[] = {
      {"title across lines", "<title>a\r\nb</title>", R"(<title>(.*?)<\/title>)", 1, "a\r\nb"},
      {"empty text", "", "(.*)", 1, ""},
      {"syntax error", "abc", "(a", 1, ""},
      {"group 0", "xaby", "a(b)", 0, "ab"},
      {"unmatched group", "ac", "a(b)?c", 1, ""},
      {"lazy", "<b>1</b><b>2</b>", "<b>(.*?)</b>", 1, "1"},
      {"greedy", "var desc='a';b';x", "var desc='(.*)';", 1, "a';b"},
      {"first alternative", "ab", "(a|ab)", 1, "a"},
      {"case matters", "ABC", "(b)", 1, ""},
      {"^ at line break", "x\ny", "^(y)", 1, "y"},
      {"$ at line break", "x\ny", "(x)$", 1, "x"},
      {"ends at zero byte", std::string("ab\0cd", 5), "(c)", 1, ""},
      {"escaped brace", R"(a{"x" })", R"((\{.*? \}))", 1, R"({"x" })"},
      {"gbk literal", gbk("<em>全新</em>"), gbk("<em>(全新)</em>"), 1, gbk("全新")},
      {"class of quotes", "a='x\"", R"(=(['"])x)", 1, "'"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract(c.text, c.pattern, c.group), c.want) << c.name;
}

TEST(Pattern, SearchFromPosition) {
  const Pattern p("^b");
  EXPECT_TRUE(search(p, "abc", 2).size() == 1);  // the start counts as the text's start
  EXPECT_EQ(search(p, "abc", 2)[0].offset, 1);
  EXPECT_TRUE(search(p, "abc", 0).empty());
  EXPECT_TRUE(search(p, "abc", 4).empty());
  EXPECT_TRUE(search(p, "", 1).empty());
  EXPECT_FALSE(Pattern("(").ok());
  EXPECT_TRUE(search(Pattern("("), "(", 1).empty());
}

TEST(Pattern, SearchAll) {
  const Pattern ids("[0-9]{10,11}");
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"id=12345678901&x=98765432109", {"12345678901", "98765432109"}},
      {"123456789012", {"12345678901"}},
      {std::string(22, '7'), {std::string(11, '7'), std::string(11, '7')}},
      {"1234567890", {"1234567890"}},
      {"123456789", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& r : searchAll(ids, c.text)) got.push_back(matchText(r, c.text));
    EXPECT_EQ(got, c.want) << c.text;
  }
  // Groups are kept per match; a zero-length match ends the list after it.
  const std::string kv = "a=1;b=2;";
  const auto all = searchAll(Pattern("(\\w)=(\\d);"), kv);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(subMatchText(all[1], kv, 1), "b");
  EXPECT_EQ(subMatchText(all[1], kv, 2), "2");
  EXPECT_EQ(searchAll(Pattern("x*"), "abc").size(), 1u);
}

// A page of many megabytes of partial markers: the engine must give up cleanly or succeed, never
// throw out of the extraction and never crash.
TEST(Pattern, HostilePageGivesEmptyText) {
  std::string page;
  page.reserve(2 << 20);
  while (page.size() < (2 << 20)) page += "class=\"tb-detail-hd h3>";
  EXPECT_EQ(extract(page, R"(class="tb-detail-hd.*?h3>(.*?)<\/h3>)", 1), "");
  // Nested quantifiers over a long run: Boost's complexity limit throws inside the search.
  const std::string run = std::string(30000, 'a') + "!";
  EXPECT_EQ(extract(run, "(a*)*b", 1), "");
  EXPECT_TRUE(searchAll(Pattern("((a*)*b)"), run).empty());
}

}  // namespace
