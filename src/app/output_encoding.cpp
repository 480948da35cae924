#include "app/output_encoding.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string_view>
#include <vector>

namespace luxi::app {
namespace {

// The locale name that decides LC_CTYPE, as setlocale reads the environment.
std::string localeName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* value = std::getenv(variable); value && *value) return value;
  return {};
}

// A stream that converts UTF-8 to GB18030 on its way to a file descriptor. A character cut
// between two writes waits for its other bytes.
struct Converter {
  int fd;
  iconv_t cd;
  std::string pending;
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

ssize_t convertingWrite(void* cookie, const char* data, std::size_t size) {
  auto* c = static_cast<Converter*>(cookie);
  c->pending.append(data, size);
  std::string out;
  char* in = c->pending.data();
  std::size_t inLeft = c->pending.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t rc = iconv(c->cd, &in, &inLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL) break;  // a character cut short: the rest comes with the next write
    // Not UTF-8: the byte goes through as "?".
    out += '?';
    ++in;
    --inLeft;
  }
  c->pending.erase(0, c->pending.size() - inLeft);
  if (!writeAll(c->fd, out.data(), out.size())) return -1;
  return static_cast<ssize_t>(size);
}

// Replaces `stream` (stdout or stderr) by a converting stream on the same descriptor, with the
// same buffering: standard error unbuffered, standard output line-buffered on a terminal.
FILE* convertingStream(int fd, bool unbuffered) {
  const iconv_t cd = iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  cookie_io_functions_t io{};
  io.write = convertingWrite;
  FILE* f = fopencookie(new Converter{fd, cd, {}}, "w", io);  // kept to the end of the process
  if (!f) return nullptr;
  if (unbuffered)
    std::setvbuf(f, nullptr, _IONBF, 0);
  else if (isatty(fd) == 1)
    std::setvbuf(f, nullptr, _IOLBF, BUFSIZ);
  return f;
}

// A C++ stream buffer that hands everything to a stdio stream, so std::cout and std::cerr go
// through the same conversion, in order with what stdio writes.
class StdioBuffer : public std::streambuf {
 public:
  explicit StdioBuffer(FILE* f) : f_(f) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, f_) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), f_));
  }
  int sync() override { return std::fflush(f_) == 0 ? 0 : -1; }

 private:
  FILE* f_;
};

}  // namespace

std::string localeCodeset() {
  const std::string name = localeName();
  if (const auto dot = name.find('.'); dot != std::string::npos)
    return name.substr(dot + 1, name.find('@', dot) == std::string::npos ? std::string::npos
                                                                         : name.find('@', dot) - dot - 1);
  // No codeset in the name: the installed locale knows its own (zh_CN is GB2312).
  if (name.empty()) return {};
  const locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (!locale) return {};
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeset;
}

bool isChineseCodeset(const std::string& codeset) {
  std::string key;
  for (const char c : codeset)
    if (std::isalnum(static_cast<unsigned char>(c))) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key == "gbk" || key == "gb2312" || key == "gb18030" || key == "euccn" || key == "cp936";
}

void useLocaleEncoding() {
  if (!isChineseCodeset(localeCodeset())) return;
  std::fflush(stdout);
  std::fflush(stderr);
  FILE* out = convertingStream(STDOUT_FILENO, false);
  FILE* err = convertingStream(STDERR_FILENO, true);
  if (!out || !err) return;
  // glibc lets a program set its standard streams.
  stdout = out;
  stderr = err;
  // Never destroyed: the C++ streams are flushed at exit, after function statics are gone.
  std::cout.rdbuf(new StdioBuffer(out));
  std::cerr.rdbuf(new StdioBuffer(err));
}

void readArgumentsInLocaleEncoding(int argc, char** argv) {
  if (!isChineseCodeset(localeCodeset())) return;
  static auto* converted = new std::vector<std::string>;  // argv keeps pointing into them
  converted->reserve(static_cast<std::size_t>(argc));
  const auto convert = [](char*& arg, std::size_t from) {
    const std::string_view value(arg + from);
    if (value.empty() || value.front() == '@') return;
    const iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    std::string out(value.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(value.data());
    std::size_t inLeft = value.size(), outLeft = out.size();
    char* dst = out.data();
    const bool whole = iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!whole) return;  // not GB18030: left as typed
    out.resize(out.size() - outLeft);
    converted->push_back(std::string(arg, from) + out);
    arg = converted->back().data();
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    for (const std::string_view option : {"--shop", "--category", "--links"}) {
      if (arg == option && i + 1 < argc) {
        convert(argv[++i], 0);
        break;
      }
      if (arg.size() > option.size() && arg.substr(0, option.size()) == option && arg[option.size()] == '=') {
        convert(argv[i], option.size() + 1);
        break;
      }
    }
  }
}

}  // namespace luxi::app
