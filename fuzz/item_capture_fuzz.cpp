// libFuzzer target for item capture. An input is the item page, then after a zero byte the
// description page, then after another the item-info page (a page's text ends at its first zero
// byte anyway). The page reader takes them from this process (its page source), with a small JPEG
// for every picture address: no socket is opened, and "LOCAL" in the pages stands for the
// marketplace's host and port, so seeds can link the pages to one another.
//
// Invariants besides crashes and sanitizer reports: read by a GBK reader the line is 40 cells and
// one CR LF, with no other line break and no zero byte; no request goes around the page reader.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "export/field_rules.h"
#include "export/item_capture.h"
#include "fuzz_check.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "shell/dialogs.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "support/export_file.h"
#include "text/text.h"
#include "web/page_reader.h"

namespace {

std::atomic<int> connections{0};

}  // namespace

// The program's own connect: libcurl finds it before the C library's. Every connection is refused
// and counted; the page reader's source needs none.
extern "C" int connect(int, const sockaddr*, socklen_t) {
  ++connections;
  errno = ENETUNREACH;
  return -1;
}

namespace {

using namespace luxi;
namespace fs = std::filesystem;

constexpr const char* kHost = "127.0.0.1:8";

struct Pages {
  std::string item, description, info;
};
Pages pages;  // the input being run; the page source reads it on the capture's own thread
std::string picture;
fs::path pictureFolder;

web::SourcedReply reply(const std::string& url, const web::FetchOptions&) {
  // Only the marketplace serves; an address on any other host finds nothing.
  const std::size_t at = url.find(kHost);
  const std::string path = at == std::string::npos ? std::string() : url.substr(at + std::string_view(kHost).size());
  if (path.rfind("/item", 0) == 0) return {web::FetchEnd::whole, 200, pages.item};
  if (path.rfind("/desc", 0) == 0) return {web::FetchEnd::whole, 200, pages.description};
  if (path.rfind("/detail", 0) == 0) return {web::FetchEnd::whole, 200, pages.info};
  if (path.rfind("/bao", 0) == 0 || path.rfind("/imgextra", 0) == 0) return {web::FetchEnd::whole, 200, picture};
  return {web::FetchEnd::whole, 404, "not found"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("LUXI_MARKETPLACE", kHost, 1);
  shell::createSharedState();
  exporting::setUpFieldRules();
  shell::setMessageHandler([](const std::string&, const std::string&) {});
  pictureFolder = fs::temp_directory_path() / ("luxi-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(pictureFolder);
  picture = market::picture(market::catalogue().items.front(), 0, 400);
  web::setPageSource(reply);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string* parts[] = {&pages.item, &pages.description, &pages.info};
  std::size_t from = 0;
  for (std::string* part : parts) {
    part->clear();
    if (from > input.size()) continue;
    const std::size_t zero = std::min(input.find('\0', from), input.size());
    *part = text::replaceAll(input.substr(from, zero - from), "LOCAL", kHost);
    from = zero + 1;
  }

  shell::WindowState& window = shell::windowState();
  window.itemList().removeAll();
  window.runLog().clear();
  shell::sharedState().usedPictureNames.clear();
  window.itemList().appendItem({"title", "1.00", std::string("http://") + kHost + "/item.htm?id=12345678901", {}, {}});

  const exporting::CaptureResult result = exporting::captureItem(0, pictureFolder.string());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(pictureFolder, ec)) fs::remove(entry.path(), ec);

  if (connections != 0) fuzz::fail("item capture", "a request around the page reader", input);
  if (result.outcome != exporting::CaptureOutcome::kLine) return 0;
  if (fuzz::holdsZero(result.line)) fuzz::fail("item capture", "a zero byte in the line", result.line);
  const auto file = test_support::readExportFile(shell::sharedState().fieldRules()->csvHeader + result.line);
  if (!file.wellFormed || file.lines.size() != 1 || file.lines[0].size() != 40)
    fuzz::fail("item capture", "the line does not read as one record of 40 cells", result.line);
  return 0;
}
