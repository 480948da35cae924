// libFuzzer target for the cookie store's loader: an input is the store's file, loaded as a start of
// the program loads it.
//
// Invariants besides crashes and sanitizer reports: the store keeps at most its limits (3000
// cookies, 150 a domain), and no kept cookie holds a control byte, which would break the header it
// is sent in or the file it is written to.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "web/cookie_store.h"

namespace {

namespace fs = std::filesystem;
fs::path storeFile;

void check(bool holds, const char* what, std::string_view input) {
  if (!holds) luxi::fuzz::fail("cookie store", what, input);
}

bool holdsControlByte(std::string_view s) {
  for (const unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed when there is /dev/shm: a file per input costs microseconds there.
  const fs::path dir = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  storeFile = dir / ("luxi-cookie-fuzz-" + std::to_string(::getpid()) + ".txt");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::ofstream(storeFile, std::ios::binary | std::ios::trunc).write(input.data(), static_cast<std::streamsize>(size));
  luxi::web::useCookieFile(storeFile);
  std::size_t total = 0;
  std::map<std::string, std::size_t> perDomain;
  for (const auto& entry : luxi::web::listCookieEntries()) {
    total += entry.cookies.size();
    perDomain[entry.domain] += entry.cookies.size();
    check(!holdsControlByte(entry.domain) && !holdsControlByte(entry.path), "a control byte in an entry", input);
    for (const std::string& cookie : entry.cookies) check(!holdsControlByte(cookie), "a control byte in a cookie", input);
  }
  check(total <= 3000, "more cookies than the store keeps", input);
  for (const auto& [domain, n] : perDomain) check(n <= 150, "more cookies for a domain than the store keeps", input);
  return 0;
}
