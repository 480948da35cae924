#pragma once
// Plain text operations on GBK text.
//
// A text is a std::string of GBK bytes that ends at its first zero byte; a missing text is the
// empty text. Lengths and positions count bytes, and positions start at 1. A byte of 0x81 to 0xFE
// starts a two-byte character together with the byte after it when that byte can be a GBK second
// byte (0x40 to 0x7E, 0x80 to 0xFE); any other byte stands alone. Operations that "respect
// characters" never start a match on the second byte of such a pair. So a comma, a quote or a
// line break is always seen, even after a stray high byte, and valid GBK reads as it always did.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace luxi::text {

// The text part of a byte string: everything before its first zero byte.
std::string_view textOf(std::string_view bytes);

long length(std::string_view t);

// The first / last min(n, length) bytes; n <= 0 gives the empty text. May cut a character.
std::string left(std::string_view t, long n);
std::string right(std::string_view t, long n);
// At most n bytes from position p; empty when p < 1, p is past the last byte or n <= 0.
std::string mid(std::string_view t, long p, long n);

// Position of the first occurrence of s at or after start, respecting characters; -1 when there is
// none or start is past the end. start < 1 counts as 1. ignoreCase folds ASCII letters only.
// An empty s gives 1 when any byte remains from start, else -1.
long find(std::string_view t, std::string_view s, long start = 1, bool ignoreCase = false);
bool contains(std::string_view t, std::string_view s, bool ignoreCase = false);

// Several texts looked for in a text at once, each as contains() looks for it (case significant),
// in one pass instead of one for each: every page read is looked through for the marketplace's
// block and not-answering pages.
class Phrases {
 public:
  explicit Phrases(std::vector<std::string> phrases);
  // The index of the first phrase, in the order given, that t contains; -1 when it holds none.
  int firstContained(std::string_view t) const;

 private:
  std::vector<std::string> phrases_;
  // The pass looks at the text in windows of the shortest phrase's first `window_` bytes; for each
  // pair of bytes, how far a window ending on it may move on without passing over a phrase.
  std::size_t window_ = 0;  // 0: a phrase too short for a window; each is looked for alone
  std::vector<unsigned char> shift_;
};

// Every occurrence of s replaced by r, left to right, no overlaps, respecting characters.
// An empty t or s gives t unchanged.
std::string replaceAll(std::string_view t, std::string_view s, std::string_view r);

// The segments between occurrences of d, respecting characters. Adjacent delimiters give an empty
// segment; the segment after the last delimiter is kept only when it is not empty. An empty t gives
// no segments; an empty d gives t as the only segment.
std::vector<std::string> split(std::string_view t, std::string_view d);

// The local time `t` as strftime writes it by `format` (a result of up to 63 bytes; longer: empty).
std::string localTime(std::time_t t, const char* format);

// Spaces are the ASCII space and the full-width space; tabs and line breaks stay.
std::string trim(std::string_view t);
std::string removeSpaces(std::string_view t);

// Every control byte (below 0x20 and 0x7F) made a space, so that a title or a link taken from a
// page cannot move a terminal's cursor or split a log line. No GBK or UTF-8 character holds such a
// byte; the whole of t is looked at, NUL and what follows included.
std::string withoutControls(std::string_view t);

// ASCII letters only; two-byte characters are untouched.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string toUpper(std::string_view t);
std::string toLower(std::string_view t);

// The decimal number at the start of t: full-width digits, letters and signs are first turned into
// ASCII, leading white space is skipped, reading stops at the first byte that does not fit.
// No number gives 0.
double toNumber(std::string_view t);
// Integers in plain decimal ("7"); other numbers with at most 13 significant digits and no
// trailing zeros ("12.5").
std::string numberToText(double v);

// Byte-string equality: same length and same bytes (zero bytes included).
bool sameBytes(std::string_view a, std::string_view b);

// The item id a link names: the value of its first "id" parameter ("?id=NNN" or "&id=NNN") that
// is digits and nothing else (up to the next "&", "#" or the end); empty when it names none.
std::string itemIdOf(std::string_view link);

}  // namespace luxi::text
