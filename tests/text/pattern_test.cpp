#include "text/pattern.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include "text/gbk.h"
#include "text/required_parts.h"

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
  // Nested quantifiers over a run: the engine's own complexity limit throws inside the search,
  // which finds nothing.
  const std::string run = std::string(300, 'a') + "!b";
  EXPECT_EQ(extract(run, "(a*)*b", 1), "");
  EXPECT_TRUE(searchAll(Pattern("((a*)*b)"), run).empty());
}

// The check before the engine must never change a result: every search gives exactly what the
// engine alone gives, over the program's patterns and the dialect's other forms, on samples that
// match and on every sample with a byte cut out or its end cut off, from every start.
TEST(Pattern, GivesTheEngineAloneResults) {
  struct Case {
    std::string pattern, sample;
  } cases[] = {
      {R"~(class="tb-detail-hd.*?h3>(.*?)<\/h3>)~", R"(<div class="tb-detail-hd"><h3>T</h3>)"},
      {R"~(class="desc">.*?href=["'](.*?)["'].*?>(.*?)<\/a>.*?<div class="price">.*?<strong>(.*?)<\/strong>)~",
       R"(class="desc"><a href='u'>T</a><div class="price"><strong>1</strong>)"},
      {R"~("valItemInfo":(\{.*? \}))~", R"("valItemInfo":{"a":{"b":1} })"},
      {R"~(name="current_price".*?value= "(.*?)")~", R"(name="current_price" value= "9")"},
      {"var desc='(.*)';", "var desc='a';b';"},
      {R"~(<span class="page-info">1/([0-9]+)<\/span>)~", R"(<span class="page-info">1/24</span>)"},
      {"[0-9]{10,11}", "id=123456789012"},
      {R"~(<ul class="cat-bd".*?>([\s\S]*))~", "<ul class=\"cat-bd\" x>\r\n<a>"},
      {R"~(class="cat expand".*?>([\s\S]*?)<\/ul)~", "class=\"cat expand\">\n<li></ul>"},
      {gbk("平邮::?(.*?)元"), gbk("平邮:8.00元")},
      {R"~(<li data-value="(.*?)" title="(.*?)" class="tb-txt">)~", R"(<li data-value="1:2" title="red" class="tb-txt">)"},
      {"a(b|c)d", "xacd"},
      {"ab|cd", "xcd"},
      {"x(?:yz)+w", "xyzyzw"},
      {"(?=ab)a.c", "aabc"},
      {"(?<=a)b.", "abc"},
      {R"(\Qa.b\E+c)", "a.bbc"},
      {R"((a)\1b)", "aab"},
      {"^ab$", "x\nab\n"},
      {R"(\bword\b)", "a word."},
      {R"([^"]+"x)", R"(ab"x)"},
      {R"([a-c\]]{2,3}z)", "a]z"},
      {R"(\x41\x{42}C)", "ABC"},
      {R"(a\d+b\s*c)", "a12b c"},
      {"(?i)ab", "AB"},
      {"a{2}b{0,2}c", "aabc"},
      {"[[:digit:]]x", "1x"},
      {R"(\t.\r\n)", "\tx\r\n"},
      {"a.+?b", "axxb"},
      {"(ab)*c", "ababc"},
      {"a+?b|c", "aab"},
      {"a?b", "b"},
      // A search that starts at the leading part: earlier look-alikes, and what looks back
      // across the start or needs the text's start.
      {"<b>(.)", "<b<b<b>x"},
      {"b(?<=ab)c", "xbabc"},
      {"x\\b", "xx x"},
      {"\n^y", "x\n\ny"},
  };
  auto engineAlone = [](const std::string& pattern, std::string_view text, long start) {
    SearchResult out;
    if (text.empty() || start < 1 || static_cast<std::size_t>(start) > text.size()) return out;
    boost::match_results<std::string_view::const_iterator> m;
    try {
      if (!boost::regex_search(text.begin() + start - 1, text.end(), m,
                               boost::regex(pattern, boost::regex_constants::perl)))
        return out;
    } catch (const std::exception&) {
      return out;
    }
    out.resize(m.size());
    for (std::size_t g = 0; g < m.size(); ++g)
      if (m[g].matched)
        out[g] = {static_cast<long>(m[g].first - text.begin()), m[g].length(), true};
    return out;
  };
  auto same = [](const SearchResult& a, const SearchResult& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t g = 0; g < a.size(); ++g)
      if (a[g].matched != b[g].matched ||
          (a[g].matched && (a[g].offset != b[g].offset || a[g].length != b[g].length)))
        return false;
    return true;
  };
  for (const auto& c : cases) {
    const Pattern compiled(c.pattern);
    ASSERT_TRUE(compiled.ok()) << c.pattern;
    ASSERT_FALSE(engineAlone(c.pattern, c.sample, 1).empty()) << c.pattern;
    std::vector<std::string> texts{c.sample};
    for (std::size_t k = 0; k < c.sample.size(); ++k) {
      texts.push_back(std::string(c.sample).erase(k, 1));
      texts.push_back(c.sample.substr(0, k));
    }
    for (const std::string& t : texts)
      for (long start = 1; start <= static_cast<long>(t.size()); ++start) {
        EXPECT_TRUE(same(search(compiled, t, start), engineAlone(c.pattern, t, start))) << c.pattern << " in " << t << " from " << start;
      }
  }
}

// The parts a match must hold, as the check reads them; patterns it cannot read have none.
TEST(Pattern, RequiredParts) {
  struct Case {
    std::string pattern;
    std::vector<std::string> anchors;
  } cases[] = {
      {R"~(class="tb-detail-hd.*?h3>(.*?)<\/h3>)~", {"class=\"tb-detail-hd", "h3>", "</h3>"}},
      {R"~(href=["'](.*?)["']>)~", {"href=", ">"}},
      {"a(b|c)d", {"a", "d"}},
      {"x{3}y?", {"xxx"}},
      {R"(\Qa.b\E)", {"a.b"}},
      {"ab|cd", {}},
      {"(?i)ab", {}},
      {"(?<n>a)", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> anchors;
    for (const RequiredPart& part : requiredParts(c.pattern)) anchors.push_back(part.anchor);
    EXPECT_EQ(anchors, c.anchors) << c.pattern;
  }
  // A search may start at the first part only when every match starts with it.
  for (const auto& [pattern, leads] : std::vector<std::pair<std::string, bool>>{
           {"<b>(.*?)</b>", true}, {"a{0}bc", true}, {"(ab)+c", true}, {"a?bc", false},
           {"^ab", false}, {"\\bab", false}, {"(?<=a)bc", false}, {"(?=a)ab", false},
           {".*ab", false}, {"(a|b)c", false}}) {
    const auto parts = requiredParts(pattern);
    ASSERT_FALSE(parts.empty()) << pattern;
    EXPECT_EQ(parts.front().leads, leads) << pattern;
  }
}

}  // namespace
