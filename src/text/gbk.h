#pragma once
// Conversion between GBK text and UTF-8, where text meets the window, the file system or the
// source code. Chinese constants are written readably in UTF-8 and turned into GBK once:
//
//   static const std::string kSuffix = gbk("  下载宝贝成功。");
//
// The codec is GB18030, a superset of GBK that encodes every GBK character the same way.

#include <string>
#include <string_view>

namespace luxi::text {

// UTF-8 to GBK. A character GBK cannot hold becomes "?".
std::string gbk(std::string_view utf8);
// GBK to UTF-8. A byte sequence that is not GBK becomes U+FFFD.
std::string utf8FromGbk(std::string_view gbkText);
// The GBK form of one Unicode character: its ASCII byte or its two bytes. Empty for a character
// GBK cannot hold (GB18030's four-byte forms do not count) and for what is no character.
std::string gbkCharacter(char32_t code);

}  // namespace luxi::text
