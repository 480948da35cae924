#include "text/gbk.h"

#include <iconv.h>

#include <cerrno>

namespace luxi::text {
namespace {

enum class Direction { kToGbk, kToUtf8 };

// One descriptor per thread and direction, opened at its first use and closed with the thread:
// opening one costs more than converting a title.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Back to the initial shift state, as a fresh descriptor starts.
  iconv_t fresh() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return cd_;
  }

 private:
  iconv_t cd_;
};

Converter& converter(Direction direction) {
  thread_local Converter toGbk("GB18030", "UTF-8");
  thread_local Converter toUtf8("UTF-8", "GB18030");
  return direction == Direction::kToGbk ? toGbk : toUtf8;
}

bool isAscii(std::string_view in) {
  for (const char c : in)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Converts with iconv, putting `replacement` in place of each byte that cannot be converted.
std::string convert(Direction direction, std::string_view in, std::string_view replacement) {
  // ASCII is the same bytes in both encodings.
  if (isAscii(in)) return std::string(in);
  Converter& descriptor = converter(direction);
  if (!descriptor.ok()) return {};
  iconv_t cd = descriptor.fresh();
  const bool fromUtf8 = direction == Direction::kToGbk;
  std::string out;
  out.reserve(in.size() * 2 + 8);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // EILSEQ or EINVAL: skip one input byte (a whole UTF-8 sequence when converting from it).
      std::size_t skip = 1;
      if (fromUtf8) {
        while (skip < srcLeft && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
      }
      out += replacement;
      src += skip;
      srcLeft -= skip;
    }
  }
  return out;
}

}  // namespace

std::string gbk(std::string_view utf8) { return convert(Direction::kToGbk, utf8, "?"); }

std::string utf8FromGbk(std::string_view gbkText) {
  return convert(Direction::kToUtf8, gbkText, "\xEF\xBF\xBD");
}

std::string gbkCharacter(char32_t code) {
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
  std::string utf8;
  if (code < 0x800) {
    utf8 = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
  } else if (code < 0x10000) {
    utf8 = {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
            static_cast<char>(0x80 | (code & 0x3F))};
  } else {
    utf8 = {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
  }
  std::string converted = gbk(utf8);
  if (converted.size() != 2) return {};
  return converted;
}

}  // namespace luxi::text
