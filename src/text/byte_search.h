#pragma once

#include <cstring>
#include <string_view>

namespace luxi::text {

// Offset of the first occurrence of `s` in `t` at or after `from`, or npos. The C library's
// search skips ahead by byte pairs; a search for the first byte and a compare at each of its
// places would stop at every character of a Chinese page that shares a GBK text's first byte.
inline std::size_t findBytes(std::string_view t, std::string_view s, std::size_t from = 0) {
  if (from > t.size()) return std::string_view::npos;
  if (s.empty()) return from;
  const void* at = ::memmem(t.data() + from, t.size() - from, s.data(), s.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - t.data()) : std::string_view::npos;
}

}  // namespace luxi::text
