#include "text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "text/byte_search.h"

namespace luxi::text {
namespace {

bool isFirstByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool isSecondByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }

// Length of the character starting at i: 2 for a first byte with a GBK second byte after it, else 1.
std::size_t charLength(std::string_view t, std::size_t i) {
  return i + 1 < t.size() && isFirstByte(static_cast<unsigned char>(t[i])) &&
                 isSecondByte(static_cast<unsigned char>(t[i + 1]))
             ? 2
             : 1;
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool matchesAt(std::string_view t, std::size_t i, std::string_view s, bool ignoreCase) {
  if (t.size() - i < s.size()) return false;
  if (!ignoreCase) return t.compare(i, s.size(), s) == 0;
  for (std::size_t k = 0; k < s.size(); ++k)
    if (foldAscii(t[i + k]) != foldAscii(s[k])) return false;
  return true;
}

// Whether the match of s at `at` starts a character. A first byte that is never the second byte of
// a character (markup's "<", a digit, a space) starts one wherever it stands; otherwise the walk
// from `boundary`, a character start at or before `at`, tells, and stays where it got to.
bool startsCharacterAt(std::string_view t, std::string_view s, std::size_t at, std::size_t& boundary) {
  if (static_cast<unsigned char>(s[0]) < 0x40) return true;
  while (boundary < at) boundary += charLength(t, boundary);
  return boundary == at;
}

// Byte offset of the first occurrence of s (case significant) that starts a character, at or
// after `from`, or npos. The byte search finds the candidates at once (a whole page holds none in
// most looks); only they need the walk over the characters before them that tells whether one
// starts a character. `boundary` is where that walk stands, a character start at or before
// `from`: callers that search on after a match carry it, so the text is walked once in all.
std::size_t findAtBoundary(std::string_view t, std::string_view s, std::size_t from, std::size_t& boundary) {
  for (std::size_t at = findBytes(t, s, from); at != std::string_view::npos; at = findBytes(t, s, at + 1))
    if (startsCharacterAt(t, s, at, boundary)) return at;
  return std::string_view::npos;
}

// The same with ASCII letters in either case. The candidates are the places of s's first byte in
// either case, found by byte search for each (a whole page is looked through for its end this way).
std::size_t findFoldedAtBoundary(std::string_view t, std::string_view s, std::size_t from) {
  constexpr std::size_t npos = std::string_view::npos;
  const char lower = foldAscii(s[0]);
  const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
  std::size_t nextLower = t.find(lower, from);
  std::size_t nextUpper = upper == lower ? npos : t.find(upper, from);
  std::size_t boundary = 0;
  for (;;) {
    const std::size_t at = std::min(nextLower, nextUpper);
    if (at == npos) return npos;
    if (matchesAt(t, at, s, true) && startsCharacterAt(t, s, at, boundary)) return at;
    if (at == nextLower)
      nextLower = t.find(lower, at + 1);
    else
      nextUpper = t.find(upper, at + 1);
  }
}

// Whether s stands in t with ASCII letters in either case, looked for from t's end; s's first
// byte is no letter.
bool occursFoldedFromEnd(std::string_view t, std::string_view s) {
  for (std::size_t end = t.size(); end > 0;) {
    const void* hit = ::memrchr(t.data(), s[0], end);
    if (!hit) return false;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
    if (matchesAt(t, at, s, true)) return true;
    end = at;
  }
  return false;
}

// Byte offset of the first occurrence of s at a character boundary at or after `from`, or npos.
std::size_t findFrom(std::string_view t, std::string_view s, std::size_t from, bool ignoreCase) {
  if (ignoreCase) return findFoldedAtBoundary(t, s, from);
  std::size_t boundary = 0;
  return findAtBoundary(t, s, from, boundary);
}

constexpr std::string_view kFullWidthSpace = "\xA1\xA1";  // the GBK full-width space

// Width of the space character at i (ASCII or full-width), or 0.
std::size_t spaceAt(std::string_view t, std::size_t i) {
  if (t[i] == ' ') return 1;
  if (charLength(t, i) == 2 && t.compare(i, 2, kFullWidthSpace) == 0) return 2;
  return 0;
}

}  // namespace

std::string_view textOf(std::string_view bytes) {
  if (bytes.empty()) return bytes;  // an empty view may have no data to search
  const void* zero = std::memchr(bytes.data(), 0, bytes.size());
  return zero ? bytes.substr(0, static_cast<const char*>(zero) - bytes.data()) : bytes;
}

long length(std::string_view t) { return static_cast<long>(textOf(t).size()); }

std::string left(std::string_view t, long n) {
  t = textOf(t);
  if (n <= 0) return {};
  return std::string(t.substr(0, static_cast<std::size_t>(n)));
}

std::string right(std::string_view t, long n) {
  t = textOf(t);
  if (n <= 0) return {};
  const std::size_t k = std::min(t.size(), static_cast<std::size_t>(n));
  return std::string(t.substr(t.size() - k));
}

std::string mid(std::string_view t, long p, long n) {
  t = textOf(t);
  if (p < 1 || n <= 0 || static_cast<std::size_t>(p) > t.size()) return {};
  return std::string(t.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n)));
}

long find(std::string_view t, std::string_view s, long start, bool ignoreCase) {
  t = textOf(t);
  s = textOf(s);
  if (start < 1) start = 1;
  if (static_cast<std::size_t>(start) > t.size()) return -1;
  if (s.empty()) return 1;
  const std::size_t at = findFrom(t, s, static_cast<std::size_t>(start - 1), ignoreCase);
  return at == std::string_view::npos ? -1 : static_cast<long>(at) + 1;
}

bool contains(std::string_view t, std::string_view s, bool ignoreCase) {
  t = textOf(t);
  s = textOf(s);
  // As find from the first byte answers: an empty text holds nothing, an empty s is in any other.
  if (t.empty() || s.empty()) return !t.empty();
  // Only whether there is one: when s starts with a byte no character ends on, every place
  // counts, so the case-folding look goes from the end, where a page's closing tag stands,
  // instead of stopping at each "<" of the page.
  if (ignoreCase && static_cast<unsigned char>(s[0]) < 0x40) return occursFoldedFromEnd(t, s);
  return findFrom(t, s, 0, ignoreCase) != std::string_view::npos;
}

namespace {

// The byte pair at i, folded into 12 bits so that the table of moves stays in the nearest cache;
// pairs that fold alike share the smaller move.
constexpr std::size_t kPairSlots = std::size_t{1} << 12;
std::size_t pairAt(std::string_view t, std::size_t i) {
  return (static_cast<std::size_t>(static_cast<unsigned char>(t[i])) << 4 ^ static_cast<unsigned char>(t[i + 1])) &
         (kPairSlots - 1);
}

}  // namespace

// The windows move as in a Boyer-Moore-Horspool search by byte pairs (after Wu and Manber): a
// window may move until its last pair lines up with that pair's last place within any phrase's
// first `window_` bytes, and by a whole window less one byte when the pair stands in none.
Phrases::Phrases(std::vector<std::string> phrases) : phrases_(std::move(phrases)) {
  std::size_t shortest = std::string::npos;
  for (std::string& p : phrases_) {
    p.resize(textOf(p).size());
    shortest = std::min(shortest, p.size());
  }
  if (phrases_.empty() || shortest < 2) return;
  window_ = std::min<std::size_t>(shortest, 255);
  shift_.assign(kPairSlots, static_cast<unsigned char>(window_ - 1));
  for (const std::string& p : phrases_)
    for (std::size_t q = 1; q < window_; ++q) {
      unsigned char& s = shift_[pairAt(p, q - 1)];
      s = std::min(s, static_cast<unsigned char>(window_ - 1 - q));
    }
}

int Phrases::firstContained(std::string_view t) const {
  t = textOf(t);
  const int count = static_cast<int>(phrases_.size());
  if (window_ == 0) {
    for (int i = 0; i < count; ++i)
      if (contains(t, phrases_[static_cast<std::size_t>(i)])) return i;
    return -1;
  }
  int first = -1;
  std::size_t boundary = 0;  // where the walk over the characters stands; windows only move on
  for (std::size_t end = window_ - 1; end < t.size();) {
    if (const unsigned char s = shift_[pairAt(t, end - 1)]; s > 0) {
      end += s;
      continue;
    }
    const std::size_t at = end + 1 - window_;
    const int before = first < 0 ? count : first;
    for (int i = 0; i < before; ++i) {
      const std::string& p = phrases_[static_cast<std::size_t>(i)];
      if (matchesAt(t, at, p, false) && startsCharacterAt(t, p, at, boundary)) {
        first = i;
        break;
      }
    }
    if (first == 0) return 0;
    ++end;
  }
  return first;
}

std::string replaceAll(std::string_view t, std::string_view s, std::string_view r) {
  t = textOf(t);
  s = textOf(s);
  r = textOf(r);
  if (t.empty() || s.empty()) return std::string(t);
  std::string out;
  out.reserve(t.size());
  // The bytes between matches go over in one piece.
  std::size_t boundary = 0, copied = 0;
  for (std::size_t at = findAtBoundary(t, s, 0, boundary); at != std::string_view::npos;
       at = findAtBoundary(t, s, copied, boundary)) {
    out.append(t.substr(copied, at - copied));
    out.append(r);
    boundary = copied = at + s.size();
  }
  out.append(t.substr(copied));
  return out;
}

std::vector<std::string> split(std::string_view t, std::string_view d) {
  t = textOf(t);
  d = textOf(d);
  std::vector<std::string> parts;
  if (t.empty()) return parts;
  if (d.empty()) {
    parts.emplace_back(t);
    return parts;
  }
  std::size_t boundary = 0, segmentStart = 0;
  for (std::size_t at = findAtBoundary(t, d, 0, boundary); at != std::string_view::npos;
       at = findAtBoundary(t, d, segmentStart, boundary)) {
    parts.emplace_back(t.substr(segmentStart, at - segmentStart));
    boundary = segmentStart = at + d.size();
  }
  if (segmentStart < t.size()) parts.emplace_back(t.substr(segmentStart));
  return parts;
}

std::string withoutControls(std::string_view t) {
  std::string out(t);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

std::string localTime(std::time_t t, const char* format) {
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &local));
}

std::string trim(std::string_view t) {
  t = textOf(t);
  std::size_t begin = 0;
  while (begin < t.size()) {
    const std::size_t w = spaceAt(t, begin);
    if (w == 0) break;
    begin += w;
  }
  // The end is found walking forward, so that a trailing A1 A1 is only taken at a character start.
  std::size_t end = begin;
  for (std::size_t i = begin; i < t.size();) {
    const std::size_t w = spaceAt(t, i);
    const std::size_t n = w ? w : charLength(t, i);
    if (!w) end = i + n;
    i += n;
  }
  return std::string(t.substr(begin, end - begin));
}

std::string removeSpaces(std::string_view t) {
  t = textOf(t);
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t w = spaceAt(t, i);
    const std::size_t n = w ? w : charLength(t, i);
    if (!w) out.append(t.substr(i, n));
    i += n;
  }
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  a = textOf(a);
  b = textOf(b);
  return a.size() == b.size() && matchesAt(a, 0, b, true);
}

std::string toUpper(std::string_view t) {
  t = textOf(t);
  std::string out(t);
  for (std::size_t i = 0; i < out.size(); i += charLength(out, i))
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  return out;
}

std::string toLower(std::string_view t) {
  t = textOf(t);
  std::string out(t);
  for (std::size_t i = 0; i < out.size(); i += charLength(out, i)) out[i] = foldAscii(out[i]);
  return out;
}

double toNumber(std::string_view t) {
  t = textOf(t);
  // Full-width ASCII (GBK A3 A1 .. A3 FE) becomes its ASCII twin, the full-width space a space.
  std::string ascii;
  ascii.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t n = charLength(t, i);
    const auto b0 = static_cast<unsigned char>(t[i]);
    const auto b1 = n == 2 ? static_cast<unsigned char>(t[i + 1]) : 0;
    if (n == 2 && b0 == 0xA3 && b1 >= 0xA1 && b1 <= 0xFE)
      ascii += static_cast<char>(b1 - 0x80);
    else if (n == 2 && b0 == 0xA1 && b1 == 0xA1)
      ascii += ' ';
    else
      ascii.append(t.substr(i, n));
    i += n;
  }
  std::size_t i = 0;
  while (i < ascii.size() && (ascii[i] == ' ' || (ascii[i] >= '\t' && ascii[i] <= '\r'))) ++i;
  const std::size_t begin = i;
  if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++digits;
  if (i < ascii.size() && ascii[i] == '.') {
    ++i;
    while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  const std::string number = ascii.substr(begin, i - begin);
  return std::strtod(number.c_str(), nullptr);
}

std::string numberToText(double v) {
  if (!std::isfinite(v)) return "0";
  char buf[64];
  if (v == std::trunc(v) && std::fabs(v) < 1e18) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.13g", v);
  }
  std::string s = buf;
  return s == "-0" ? "0" : s;
}

bool sameBytes(std::string_view a, std::string_view b) { return a == b; }

std::string itemIdOf(std::string_view link) {
  for (std::size_t at = link.find("id="); at != std::string_view::npos; at = link.find("id=", at + 1)) {
    if (at == 0 || (link[at - 1] != '?' && link[at - 1] != '&')) continue;
    const std::size_t from = at + 3;
    std::size_t end = from;
    while (end < link.size() && link[end] >= '0' && link[end] <= '9') ++end;
    if (end > from && (end == link.size() || link[end] == '&' || link[end] == '#'))
      return std::string(link.substr(from, end - from));
  }
  return {};
}

}  // namespace luxi::text
