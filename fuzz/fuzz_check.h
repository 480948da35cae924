#pragma once
// What every fuzz target does when an invariant fails: says which, shows the bytes, and aborts, so
// libFuzzer keeps the input as a finding.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace luxi::fuzz {

[[noreturn]] inline void fail(const char* target, const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s fuzz: %s\nbytes: ", target, what);
  for (const unsigned char c : bytes.substr(0, 2000))
    std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

inline bool holdsZero(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace luxi::fuzz
