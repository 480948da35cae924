// Character references decoded in the texts the seller reads.

#include <gtest/gtest.h>

#include "text/gbk.h"
#include "text/references.h"

namespace {

using luxi::text::gbk;

struct Case {
  const char* utf8In;
  const char* utf8Out;
};

TEST(References, DecodedOnceIntoGbkOrLeftAsTheyStand) {
  const Case cases[] = {
      {"&lt;包邮&gt; 韩版T恤", "<包邮> 韩版T恤"},
      {"A &amp; B &quot;爆款&quot; &apos;x&apos;", "A & B \"爆款\" 'x'"},
      {"&ldquo;百搭&rdquo; &lsquo;潮&rsquo;", "“百搭” ‘潮’"},
      {"a&hellip;b&mdash;c&ndash;d&middot;e&times;f", "a…b—c–d·e×f"},
      {"&#60;&#x3E;&#X3c;&#20013;&#x4E2D;", "<><中中"},
      {"&#0060;", "<"},                    // leading zeros
      {"a&nbsp;b&#160;c&#xa0;d", "a b c d"},  // a no-break space reads as a space
      // No GBK form: the reference stays, as do GB18030's four-byte characters.
      {"&yen;9 &copy; &reg; &trade; &#128512; &#xA5;", "&yen;9 &copy; &reg; &trade; &#128512; &#xA5;"},
      // Malformed or unknown: left as they stand.
      {"&lt &#; &#x; &#12a; &bogus; & ; &; &&amp;", "&lt &#; &#x; &#12a; &bogus; & ; &; &&"},
      {"&#0; &#xD800; &#x110000; &#123456789;", "&#0; &#xD800; &#x110000; &#123456789;"},
      {"&AMP; &Amp;", "& &Amp;"},  // names are case-sensitive
      // Decoded once: the "&" a reference gave starts nothing.
      {"&amp;lt; &#38;amp; &amp;#60;", "&lt; &amp; &#60;"},
      {"", ""},
      {"没有引用的标题", "没有引用的标题"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(luxi::text::decodeReferences(gbk(c.utf8In)), gbk(c.utf8Out)) << c.utf8In;
}

TEST(References, ItemPageTextsGetTheCleanUpFirst) {
  const Case cases[] = {
      // "amp;" removed first, so a double-escaped reference is decoded all the same, as the listing
      // pages' clean-up makes it; "&rdquo;" is an ASCII quote, "&ldquo;" the character.
      {"&amp;lt;包邮&amp;gt; &ldquo;潮&rdquo;", "<包邮> “潮\""},
      {"&quot;爆款&quot; &lt;b&gt;", "\"爆款\" <b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(luxi::text::readableText(gbk(c.utf8In)), gbk(c.utf8Out)) << c.utf8In;
}

}  // namespace
