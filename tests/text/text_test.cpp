#include "text/text.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "text/gbk.h"

using namespace luxi::text;

namespace {

const std::string kYuan = gbk("元");

TEST(Text, EndsAtFirstZeroByte) {
  const std::string bytes("ab\0cd", 5);
  EXPECT_EQ(length(bytes), 2);
  EXPECT_EQ(right(bytes, 1), "b");
  EXPECT_EQ(find(bytes, "c"), -1);
  EXPECT_EQ(length(""), 0);
  EXPECT_EQ(length(std::string_view{}), 0);  // no bytes to look at, not even a pointer to them
}

TEST(Text, LeftRightMid) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {left("abcdef", 2), "ab"},   {left("abc", 9), "abc"},    {left("abc", 0), ""},
      {left("abc", -1), ""},       {right("abcdef", 2), "ef"}, {right("abc", 9), "abc"},
      {right("abc", 0), ""},       {mid("abcdef", 2, 3), "bcd"}, {mid("abcdef", 5, 9), "ef"},
      {mid("abc", 0, 2), ""},      {mid("abc", 4, 1), ""},     {mid("abc", 1, 0), ""},
      {left(kYuan, 1), kYuan.substr(0, 1)},  // may cut a character
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Text, FindRespectsCharacters) {
  // Two characters whose bytes, read across their boundary, spell 元 (D4 AA): xD4 then AAx.
  const std::string across = std::string("\xB0\xD4") + "\xAA\xB0";
  ASSERT_EQ(across.substr(1, 2), kYuan);
  struct Case {
    std::string t, s;
    long start;
    bool ignoreCase;
    long want;
  } cases[] = {
      {across, kYuan, 1, false, -1},
      {"12.00" + kYuan, kYuan, 1, false, 6},
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "c", -5, false, 3},
      {"abc", "c", 4, false, -1},
      {"abc", "B", 1, false, -1},
      {"abc", "B", 1, true, 2},
      {"Set-Cookie", "set-cookie", 1, true, 1},
      {kYuan, kYuan.substr(1), 1, true, -1},  // folding touches ASCII letters only
      {across, kYuan, 1, true, -1},
      // The A inside the character 0x81 0x41 starts no match; the ABC after it does.
      {"\x81" "AbcABC", "abc", 1, true, 5},
      {"xABCabc", "abc", 3, true, 5},
      {"<p>x</p></HTML>", "</html>", 1, true, 9},
      {"\x81<b>", "<b>", 1, false, 2},  // a lead byte before a "<" makes a character of its own
      {"\x81<B>", "<b>", 1, true, 2},
      {"<p>x</p></htm", "</html>", 1, true, -1},
      {"</HTML><p>", "</html>", 1, true, 1},
      {"<</html><", "</html>", 1, true, 2},
      {"abc", "", 1, true, 1},
      {"abc", "", 2, false, 1},
      {"", "", 1, false, -1},
      {"abc", "", 4, false, -1},
      {"", "a", 1, false, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find(c.t, c.s, c.start, c.ignoreCase), c.want) << c.t << " / " << c.s;
  // Whether there is one, however it is looked for.
  for (const auto& c : cases) {
    if (c.start != 1) continue;
    EXPECT_EQ(contains(c.t, c.s, c.ignoreCase), c.want > 0) << c.t << " / " << c.s;
  }
}

// The first phrase each text contains, as contains() finds them one at a time.
int firstByContains(const std::vector<std::string>& phrases, std::string_view t) {
  for (std::size_t i = 0; i < phrases.size(); ++i)
    if (contains(t, phrases[i])) return static_cast<int>(i);
  return -1;
}

TEST(Text, PhrasesAnswerAsContainsDoesOneAtATime) {
  const std::string inside = "\xB0" + kYuan + "xyz";  // B0 D4, AA x: 元 read across two characters
  const std::string filler(300, 'm');
  const std::vector<std::string> phrases = {kYuan + "xyz", "name=\"q", "<b>tail"};
  const Phrases look(phrases);
  struct Case {
    std::string t;
    int want;
  } cases[] = {
      {"", -1},
      {"<b>", -1},
      {filler, -1},
      {"name=\"q" + filler, 1},                              // at the very start
      {filler + "<b>tail", 2},                                // ending on the text's last byte
      {"<b>tail" + filler + "name=\"q", 1},                  // the earlier phrase wins, wherever it stands
      {filler + kYuan + "xyz" + "name=\"q", 0},
      {filler + inside, -1},                                  // not at a character's start
      {filler + inside + filler + kYuan + "xyz", 0},          // found again where it starts one
      {"\x81" + kYuan + "xyz", -1},                           // 81 D4 is one character
      {std::string("<b>ta") + '\0' + "il name=\"q", -1},     // the text ends at its zero byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(look.firstContained(c.t), c.want) << c.t.size();
    EXPECT_EQ(firstByContains(phrases, c.t), c.want) << c.t.size();
  }
  EXPECT_EQ(Phrases({"abc", "b"}).firstContained("xxbxx"), 1);  // a phrase of one byte: looked for alone
  EXPECT_EQ(Phrases({}).firstContained("abc"), -1);

  // Texts of the phrases' own bytes and lead bytes, where windows line up in every way.
  std::mt19937 random(7);
  const std::string bytes = std::string("ab<>=\"\x81\xB0\xD4\xAA") + kYuan;
  const std::vector<std::string> small = {"ab\xD4\xAA", "\xAA\xB0" "a", "<a=\"", "b\x81\xB0"};
  const Phrases smallLook(small);
  for (int round = 0; round < 3000; ++round) {
    std::string t(random() % 40, ' ');
    for (char& c : t) c = bytes[random() % bytes.size()];
    ASSERT_EQ(smallLook.firstContained(t), firstByContains(small, t)) << t;
  }
}

TEST(Text, ReplaceAll) {
  const std::string across = std::string("\xB0\xD4") + "\xAA\xB0";
  struct Case {
    std::string t, s, r, want;
  } cases[] = {
      {"12.00" + kYuan, kYuan, "", "12.00"},
      {"aaa", "aa", "b", "ba"},  // left to right, no overlaps
      {"a\r\nb\r\n", "\r\n", " ", "a b "},
      {across, kYuan, "X", across},
      {across + kYuan + across + kYuan, kYuan, "X", across + "X" + across + "X"},
      {"", "a", "b", ""},
      {"abc", "", "x", "abc"},
      {"abc", "B", "x", "abc"},  // case matters
  };
  for (const auto& c : cases) EXPECT_EQ(replaceAll(c.t, c.s, c.r), c.want) << c.t;
}

TEST(Text, Split) {
  using V = std::vector<std::string>;
  struct Case {
    std::string t, d;
    V want;
  } cases[] = {
      {"a\r\n\r\nb", "\r\n", V{"a", "", "b"}},
      {"a\r\n", "\r\n", V{"a"}},
      {"\r\na", "\r\n", V{"", "a"}},
      {"a|b||c", "|", V{"a", "b", "", "c"}},
      {"", "|", V{}},
      {"abc", "", V{"abc"}},
      {std::string("\xB0\xD4") + "\xAA\xB0", gbk("元"), V{std::string("\xB0\xD4\xAA\xB0")}},
      {std::string("\xB0\xD4\xAA\xB0") + gbk("元") + "x", gbk("元"), V{std::string("\xB0\xD4\xAA\xB0"), "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.t, c.d), c.want) << c.t;
}

// A byte of 0x81 to 0xFE starts a character only with a GBK second byte after it (0x40 to 0x7E,
// 0x80 to 0xFE); any other byte stands alone, so a comma, quote or line break after a stray high
// byte is still seen. Valid GBK reads as before (the cases above).
TEST(Text, AByteWithoutAValidSecondByteStandsAlone) {
  struct Case {
    std::string t, s;
    long want;
  } cases[] = {
      {"\xF5,", ",", 2},
      {"\xF5\"x", "\"", 2},
      {"\x81\r\n", "\r\n", 2},
      {"a\xFE\n", "\n", 3},
      {"\x80,", ",", 2},          // 0x80 never starts a character
      {"\xFF\x41", "A", 2},      // nor does 0xFF
      {"\xF5\x7F,", ",", 3},     // 0x7F is no second byte
      {"\xF5\x40,", "\x40", -1}, // 0x40 is one: the pair stays a character
      {"\xF5\xF5,", ",", 3},
      {"\xF5\xF5\xF5,", ",", 4},  // the first two are a pair, the third stands alone
      {"\xF5", "\xF5", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(find(c.t, c.s), c.want) << testing::PrintToString(c.t);

  EXPECT_EQ(replaceAll("a\xF5,b", ",", ";"), "a\xF5;b");
  EXPECT_EQ(split("a\xF5;b", ";"), (std::vector<std::string>{"a\xF5", "b"}));
  EXPECT_EQ(split("a\xF5|b", "|"), (std::vector<std::string>{"a\xF5|b"}));  // 0x7C is a second byte
  EXPECT_EQ(trim("\xF5 "), "\xF5");
}

TEST(Text, TrimAndRemoveSpaces) {
  const std::string wide = gbk("　");  // the full-width space
  ASSERT_EQ(wide, "\xA1\xA1");
  struct Case {
    std::string got, want;
  } cases[] = {
      {trim("  ab c  "), "ab c"},
      {trim(wide + " x" + wide + wide), "x"},
      {trim("\tx\r\n"), "\tx\r\n"},
      {trim("   "), ""},
      // A1 A1 made of the tail of one character and the head of the next is no space.
      {trim("\xB0\xA1\xA1\xB0"), "\xB0\xA1\xA1\xB0"},
      {removeSpaces(" a" + wide + "b c\t"), "abc\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Text, Case) {
  EXPECT_EQ(toUpper("ab" + kYuan + "z"), "AB" + kYuan + "Z");
  EXPECT_EQ(toLower("AB" + kYuan + "Z"), "ab" + kYuan + "z");
  // The second byte of a character is never a letter to change.
  EXPECT_EQ(toLower("\x81\x41"), "\x81\x41");
}

TEST(Text, ToNumber) {
  struct Case {
    std::string t;
    double want;
  } cases[] = {
      {gbk("１２"), 12},  {"12.50", 12.5},     {"  8.00" + kYuan, 8},  {"abc", 0},
      {"", 0},            {"-3.5x", -3.5},     {gbk("－１．５"), -1.5}, {".5", 0.5},
      {"+", 0},           {"1e3", 1},          {"\t7", 7},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(toNumber(c.t), c.want) << c.t;
}

TEST(Text, NumberToText) {
  struct Case {
    double v;
    std::string want;
  } cases[] = {
      {7, "7"},       {12.5, "12.5"},   {10.00, "10"},        {0, "0"},
      {-0.0, "0"},    {100, "100"},     {1.0 / 3, "0.3333333333333"}, {-2.25, "-2.25"},
      {123456789012.5, "123456789012.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberToText(c.v), c.want) << c.v;
}

TEST(Text, GbkRoundTrip) {
  EXPECT_EQ(gbk("宝贝类型："), "\xB1\xA6\xB1\xB4\xC0\xE0\xD0\xCD\xA3\xBA");
  EXPECT_EQ(utf8FromGbk(gbk("鹭溪 abc")), "鹭溪 abc");
  // Each call starts afresh on the thread's kept descriptor: a bad or cut-off byte is replaced
  // and leaves nothing behind for the next call.
  struct Case {
    bool toGbk;
    std::string in, want;
  } cases[] = {
      {false, "a\xB1", "a\xEF\xBF\xBD"},
      {false, gbk("宝贝"), "宝贝"},
      {false, "\xFF\xB1\xA6", "\xEF\xBF\xBD宝"},
      {true, "x\xE9\xB9", "x?"},
      {true, "鹭", gbk("鹭")},
      {true, "a\xFF" "b", "a?b"},
      {true, std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases)
      EXPECT_EQ(c.toGbk ? gbk(c.in) : utf8FromGbk(c.in), c.want) << c.in;
}

// Only a parameter named exactly "id" whose value is all digits names the item.
TEST(ItemIdOf, TakesTheDigitsOfTheLinksIdParameter) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://item.taobao.com/item.htm?id=12345678901", "12345678901"},
      {"http://h:1/item.htm?spm=a&id=60039720205&x=1", "60039720205"},  // after other parameters
      {"http://h/item.htm?id=7#desc", "7"},
      {"http://h/item.htm?itemid=5&id=7", "7"},  // "itemid=" is another parameter
      {"http://h/item.htm?xid=5", ""},
      {"http://h/item.htm?xid=5&id=6", "6"},
      {"http://h/item.htm?id=", ""},
      {"http://h/item.htm?id=12ab", ""},          // not an id
      {"http://h/item.htm?id=ab&id=9", "9"},
      {"http://h/item.htm?id=-1", ""},
      {"http://h/shop", ""},
      {"id=5", ""},                                // no parameter at all
      {"", ""},
  };
  for (const auto& [link, id] : cases) EXPECT_EQ(itemIdOf(link), id) << link;
}

}  // namespace
