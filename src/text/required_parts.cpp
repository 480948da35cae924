#include "text/required_parts.h"

#include <cctype>

#include "text/byte_search.h"

namespace luxi::text {
namespace {

using ByteSet = std::bitset<256>;

ByteSet allBytes() { return ByteSet().set(); }

// A pattern read left to right: one byte of a class, or a stretch that may match anything.
struct Element {
  bool stretch = false;
  ByteSet bytes;
  int literal = -1;  // the byte, when the class is a single literal byte
};

Element stretch() { return {true, {}, -1}; }
Element byteOf(unsigned char c) { return {false, ByteSet().set(c), c}; }
Element anyByte() { return {false, allBytes(), -1}; }
Element classOf(const ByteSet& bytes) { return {false, bytes, -1}; }

// More copies of a repeated part than this are not spelled out: the rest counts as a stretch.
constexpr int kMaxCopies = 16;

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
unsigned hexValue(char c) {
  return std::isdigit(static_cast<unsigned char>(c))
             ? static_cast<unsigned>(c - '0')
             : static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// Reads the program's dialect (Perl syntax). Every method returns false for what it cannot read;
// the caller then gives the pattern no parts at all.
class Reader {
 public:
  explicit Reader(std::string_view e) : e_(e) {}

  bool whole(std::vector<Element>& out) {
    bool alternatives = false;
    if (!sequence(out, alternatives) || i_ != e_.size()) return false;
    // Alternatives at the top: no part is common to all of them.
    if (alternatives) out.clear();
    return true;
  }

 private:
  // Up to a ')' or the end. `alternatives` tells that a '|' stood at this level.
  bool sequence(std::vector<Element>& out, bool& alternatives) {
    while (i_ < e_.size() && e_[i_] != ')') {
      if (e_[i_] == '|') {
        alternatives = true;
        ++i_;
        continue;
      }
      std::vector<Element> term;
      if (!readTerm(term)) return false;
      int min = 1, max = 1;
      if (!quantifier(min, max)) return false;
      repeat(term, min, max, out);
    }
    return true;
  }

  static void repeat(const std::vector<Element>& term, int min, int max,
                     std::vector<Element>& out) {
    const int copies = min < kMaxCopies ? min : kMaxCopies;
    for (int k = 0; k < copies; ++k) out.insert(out.end(), term.begin(), term.end());
    if (max != min || copies != min) out.push_back(stretch());
  }

  // *, +, ?, {n}, {n,}, {n,m}, each perhaps lazy or possessive; max -1 for no limit.
  bool quantifier(int& min, int& max) {
    if (i_ >= e_.size()) return true;
    const char c = e_[i_];
    if (c == '*' || c == '+' || c == '?') {
      min = c == '+' ? 1 : 0;
      max = c == '?' ? 1 : -1;
      ++i_;
    } else if (c == '{') {
      ++i_;
      if (!number(min)) return false;
      max = min;
      if (i_ < e_.size() && e_[i_] == ',') {
        ++i_;
        max = -1;
        if (i_ < e_.size() && e_[i_] != '}' && !number(max)) return false;
      }
      if (i_ >= e_.size() || e_[i_] != '}') return false;
      ++i_;
    } else {
      return true;
    }
    if (i_ < e_.size() && (e_[i_] == '?' || e_[i_] == '+')) ++i_;
    return true;
  }

  bool number(int& n) {
    const std::size_t start = i_;
    n = 0;
    while (i_ < e_.size() && std::isdigit(static_cast<unsigned char>(e_[i_])) && n < 100000)
      n = n * 10 + (e_[i_++] - '0');
    return i_ > start;
  }

  bool readTerm(std::vector<Element>& term) {
    const char c = e_[i_];
    switch (c) {
      case '(':
        return group(term);
      case '[': {
        ByteSet set;
        if (!byteClass(set)) return false;
        term.push_back(classOf(set));
        return true;
      }
      case '.':
        ++i_;
        term.push_back(anyByte());
        return true;
      case '\\':
        return escape(term);
      case '^':
      case '$':
        ++i_;
        term.push_back(stretch());
        return true;
      case '*':
      case '+':
      case '?':
      case '{':
        return false;
      default:
        ++i_;
        term.push_back(byteOf(static_cast<unsigned char>(c)));
        return true;
    }
  }

  bool group(std::vector<Element>& term) {
    ++i_;
    bool lookaround = false;
    if (i_ < e_.size() && e_[i_] == '?') {
      const std::string_view rest = e_.substr(i_ + 1);
      if (rest.starts_with(":")) {
        i_ += 2;
      } else if (rest.starts_with("=") || rest.starts_with("!")) {
        i_ += 2;
        lookaround = true;
      } else if (rest.starts_with("<=") || rest.starts_with("<!")) {
        i_ += 3;
        lookaround = true;
      } else {
        return false;  // inline options, named groups, conditions: not read
      }
    }
    std::vector<Element> body;
    bool alternatives = false;
    if (!sequence(body, alternatives) || i_ >= e_.size() || e_[i_] != ')') return false;
    ++i_;
    if (lookaround || alternatives)
      term.push_back(stretch());
    else
      term = std::move(body);
    return true;
  }

  // A literal byte written with a backslash; false when the escape means something else.
  bool literalEscape(char c, unsigned char& value) {
    switch (c) {
      case 'n':
        value = '\n';
        return true;
      case 'r':
        value = '\r';
        return true;
      case 't':
        value = '\t';
        return true;
      case 'f':
        value = '\f';
        return true;
      case 'a':
        value = '\a';
        return true;
      case 'e':
        value = 0x1B;
        return true;
      case 'x':
        return hexEscape(value);
      default:
        if (std::isalnum(static_cast<unsigned char>(c))) return false;
        value = static_cast<unsigned char>(c);
        return true;
    }
  }

  // After "\x": one or two hex digits, or {hex digits} up to 0xFF.
  bool hexEscape(unsigned char& value) {
    unsigned v = 0;
    if (i_ < e_.size() && e_[i_] == '{') {
      ++i_;
      int digits = 0;
      while (i_ < e_.size() && isHex(e_[i_]) && digits < 8) {
        v = v * 16 + hexValue(e_[i_++]);
        ++digits;
      }
      if (digits == 0 || i_ >= e_.size() || e_[i_] != '}' || v > 0xFF) return false;
      ++i_;
    } else {
      int digits = 0;
      while (digits < 2 && i_ < e_.size() && isHex(e_[i_])) {
        v = v * 16 + hexValue(e_[i_++]);
        ++digits;
      }
      if (digits == 0) return false;
    }
    value = static_cast<unsigned char>(v);
    return true;
  }

  static bool isClassEscape(char c) {
    return std::string_view("dDwWsShHvVlu").find(c) != std::string_view::npos;
  }

  bool escape(std::vector<Element>& term) {
    if (++i_ >= e_.size()) return false;
    const char c = e_[i_++];
    if (isClassEscape(c)) {
      // Which bytes a class escape takes may depend on the locale: any byte is a safe reading.
      term.push_back(anyByte());
      return true;
    }
    if (std::string_view("bBAzZG<>`'K123456789").find(c) != std::string_view::npos) {
      // Assertions take no byte; a back-reference any number of them.
      term.push_back(stretch());
      return true;
    }
    if (c == 'Q') {
      const std::size_t end = e_.find("\\E", i_);
      const std::size_t stop = end == std::string_view::npos ? e_.size() : end;
      for (; i_ < stop; ++i_) term.push_back(byteOf(static_cast<unsigned char>(e_[i_])));
      if (end != std::string_view::npos) i_ += 2;
      // Only the last byte takes a following quantifier, as in the engine.
      if (term.size() > 1) {
        std::vector<Element> last{term.back()};
        term.pop_back();
        int min = 1, max = 1;
        if (!quantifier(min, max)) return false;
        repeat(last, min, max, term);
      }
      return true;
    }
    unsigned char value = 0;
    if (!literalEscape(c, value)) return false;
    term.push_back(byteOf(value));
    return true;
  }

  // One member of a class: a byte, or false with `approximate` set for a class escape.
  bool classMember(unsigned char& value, bool& approximate) {
    approximate = false;
    if (e_[i_] != '\\') {
      value = static_cast<unsigned char>(e_[i_++]);
      return true;
    }
    if (++i_ >= e_.size()) return false;
    const char c = e_[i_++];
    if (isClassEscape(c)) {
      approximate = true;
      return true;
    }
    return literalEscape(c, value);
  }

  // After '[': the bytes the class takes. Whatever depends on the locale (class escapes, named
  // classes, ranges over bytes 0x80 and above) widens the class to every byte.
  bool byteClass(ByteSet& set) {
    ++i_;
    const bool negate = i_ < e_.size() && e_[i_] == '^';
    if (negate) ++i_;
    bool exact = true, first = true;
    for (;;) {
      if (i_ >= e_.size()) return false;
      if (e_[i_] == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      if (e_[i_] == '[' && i_ + 1 < e_.size() &&
          std::string_view(":=.").find(e_[i_ + 1]) != std::string_view::npos) {
        const std::size_t end = e_.find(std::string{e_[i_ + 1], ']'}, i_ + 2);
        if (end == std::string_view::npos) return false;
        i_ = end + 2;
        exact = false;
        continue;
      }
      unsigned char low = 0;
      bool approximate = false;
      if (!classMember(low, approximate)) return false;
      if (approximate) {
        exact = false;
        continue;
      }
      if (i_ + 1 < e_.size() && e_[i_] == '-' && e_[i_ + 1] != ']') {
        ++i_;
        unsigned char high = 0;
        if (!classMember(high, approximate) || approximate || high < low) return false;
        if (high >= 0x80) exact = false;
        for (unsigned b = low; b <= high; ++b) set.set(b);
      } else {
        set.set(low);
      }
    }
    if (!exact)
      set = allBytes();
    else if (negate)
      set.flip();
    return true;
  }

  std::string_view e_;
  std::size_t i_ = 0;
};

// Ends the part being built; `literals` holds its atoms' bytes, -1 for a class.
void closePart(RequiredPart& part, std::vector<int>& literals, std::vector<RequiredPart>& parts) {
  if (!part.atoms.empty()) {
    std::size_t runStart = 0, runLength = 0;
    for (std::size_t k = 0; k <= literals.size(); ++k) {
      if (k < literals.size() && literals[k] >= 0) continue;
      if (k - runStart > runLength) {
        runLength = k - runStart;
        part.anchorAt = runStart;
      }
      runStart = k + 1;
    }
    for (std::size_t k = part.anchorAt; k < part.anchorAt + runLength; ++k)
      part.anchor += static_cast<char>(literals[k]);
    parts.push_back(std::move(part));
  }
  part = {};
  literals.clear();
}

bool matchesAt(const RequiredPart& part, std::string_view text, std::size_t at) {
  for (std::size_t k = 0; k < part.atoms.size(); ++k)
    if (!part.atoms[k].test(static_cast<unsigned char>(text[at + k]))) return false;
  return true;
}

// Where the part first stands in text at or after `from`; npos when it does not.
std::size_t findPart(const RequiredPart& part, std::string_view text, std::size_t from) {
  const std::size_t width = part.atoms.size();
  if (from > text.size() || text.size() - from < width) return std::string_view::npos;
  if (part.anchor.empty()) {
    for (std::size_t at = from; at + width <= text.size(); ++at)
      if (matchesAt(part, text, at)) return at;
    return std::string_view::npos;
  }
  for (std::size_t hit = findBytes(text, part.anchor, from + part.anchorAt);
       hit != std::string_view::npos; hit = findBytes(text, part.anchor, hit + 1)) {
    const std::size_t at = hit - part.anchorAt;
    if (at + width > text.size()) break;
    if (matchesAt(part, text, at)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<RequiredPart> requiredParts(std::string_view expression) {
  std::vector<Element> elements;
  Reader reader(expression);
  if (!reader.whole(elements)) return {};
  std::vector<RequiredPart> parts;
  RequiredPart part;
  std::vector<int> literals;
  // Assertions and optional parts read as stretches, so a match starts with the first element
  // only when that is a byte.
  part.leads = !elements.empty() && !elements.front().stretch;
  for (const Element& element : elements) {
    if (element.stretch) {
      closePart(part, literals, parts);
    } else {
      part.atoms.push_back(element.bytes);
      literals.push_back(element.literal);
    }
  }
  closePart(part, literals, parts);
  return parts;
}

std::size_t firstMatchStart(const std::vector<RequiredPart>& parts, std::string_view text) {
  std::size_t from = 0, start = 0;
  for (const RequiredPart& part : parts) {
    const std::size_t at = findPart(part, text, from);
    if (at == std::string_view::npos) return std::string_view::npos;
    if (part.leads) start = at;
    from = at + part.atoms.size();
  }
  return start;
}

bool holdsRequiredParts(const std::vector<RequiredPart>& parts, std::string_view text) {
  return firstMatchStart(parts, text) != std::string_view::npos;
}

}  // namespace luxi::text
