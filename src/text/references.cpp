#include "text/references.h"

#include <algorithm>
#include <iterator>

#include "text/gbk.h"
#include "text/text.h"

namespace luxi::text {
namespace {

struct NamedReference {
  std::string_view name;
  char32_t code;
};

constexpr NamedReference kNamed[] = {
#include "text/html_references.inc"
};

// The longest name of the table is well below this; a longer run of letters is no reference.
constexpr std::size_t kLongestName = 40;
// Enough digits for U+10FFFF in decimal; a longer number is malformed.
constexpr std::size_t kMostDigits = 8;

bool isDigit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char32_t namedCode(std::string_view name) {
  static_assert(std::size(kNamed) > 0);
  const auto* end = std::end(kNamed);
  const auto* it = std::lower_bound(std::begin(kNamed), end, name,
                                    [](const NamedReference& r, std::string_view n) { return r.name < n; });
  return it != end && it->name == name ? it->code : 0;
}

// The reference starting at s[at] == '&': its code and the position after its ";", or code 0 when
// there is no well-formed, known reference.
char32_t referenceAt(std::string_view s, std::size_t at, std::size_t& end) {
  std::size_t i = at + 1;
  if (i < s.size() && s[i] == '#') {
    ++i;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    const std::size_t first = i;
    char32_t code = 0;
    while (i < s.size() && i - first < kMostDigits && isDigit(s[i], hex))
      code = code * (hex ? 16 : 10) + static_cast<char32_t>(digitValue(s[i++]));
    if (i == first || i >= s.size() || s[i] != ';') return 0;
    end = i + 1;
    return code;
  }
  const std::size_t first = i;
  while (i < s.size() && i - first <= kLongestName && isNameByte(s[i])) ++i;
  if (i == first || i >= s.size() || s[i] != ';') return 0;
  end = i + 1;
  return namedCode(s.substr(first, i - first));
}

}  // namespace

std::string decodeReferences(std::string_view t) {
  t = textOf(t);
  // "&" and ";" are never the second byte of a GBK character, so a byte-wise scan is safe.
  std::string out;
  out.reserve(t.size());
  std::size_t from = 0;
  for (std::size_t at; (at = t.find('&', from)) != std::string_view::npos;) {
    out.append(t.substr(from, at - from));
    std::size_t end = at + 1;
    const char32_t code = referenceAt(t, at, end);
    // A zero byte would end the text; the no-break space has no GBK form but reads as a space.
    const std::string character = code == 0 ? std::string() : code == 0xA0 ? std::string(" ") : gbkCharacter(code);
    if (character.empty()) {
      out += '&';
      from = at + 1;
    } else {
      out += character;
      from = end;
    }
  }
  out.append(t.substr(from));
  return out;
}

std::string cleanEscapes(std::string_view t) {
  std::string s = replaceAll(textOf(t), "amp;", "");
  s = replaceAll(s, "&rdquo;", "\"");
  return replaceAll(s, "&quot;", "\"");
}

std::string readableText(std::string_view t) { return decodeReferences(cleanEscapes(t)); }

}  // namespace luxi::text
