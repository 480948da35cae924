// libFuzzer target for item capture. An input is the item page, then after a zero byte the
// description page, then after another the item-info page (a page's text ends at its first zero
// byte anyway), served from this process as item_capture_harness.h says: no socket is opened.
//
// Invariants besides crashes and sanitizer reports: read by a GBK reader the line is 40 cells and
// one CR LF, with no other line break and no zero byte; no request goes around the page fetcher.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "item_capture_harness.h"
#include "support/export_file.h"

namespace {

std::atomic<int> connections{0};

}  // namespace

// The program's own connect: libcurl finds it before the C library's. Every connection is refused
// and counted; the page fetcher's source needs none.
extern "C" int connect(int, const sockaddr*, socklen_t) {
  ++connections;
  errno = ENETUNREACH;
  return -1;
}

using namespace luxi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::capture::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const exporting::CaptureResult result = fuzz::capture::capture(input);

  if (connections != 0) fuzz::fail("item capture", "a request around the page fetcher", input);
  if (result.outcome != exporting::CaptureOutcome::kLine) return 0;
  if (fuzz::holdsZero(result.line)) fuzz::fail("item capture", "a zero byte in the line", result.line);
  const auto file = test_support::readExportFile(exporting::fieldRules()->csvHeader + result.line);
  if (!file.wellFormed || file.lines.size() != 1 || file.lines[0].size() != 40)
    fuzz::fail("item capture", "the line does not read as one record of 40 cells", result.line);
  return 0;
}
