// libFuzzer target for item capture. An input is the item page, then after a zero byte the
// description page, then after another the item-info page (a page's text ends at its first zero
// byte anyway). A loopback server serves them, with a small JPEG for every picture address; "LOCAL"
// in the pages stands for the server's host:port, so seeds can link the pages to one another.
//
// Besides crashes and sanitizer reports it checks what the upload tool needs of every line that
// capture gives: read by a GBK reader it is 40 cells and one CR LF, with no other line break.
//
// Pages from a fuzzer may name any host: name lookups and connections of this program are held to
// loopback (see below), so it never reaches another machine.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

#include "export/csv_line.h"
#include "export/field_rules.h"
#include "export/item_capture.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "shell/dialogs.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "support/export_file.h"
#include "text/text.h"
#include "web/timed_fetch.h"

namespace {

std::atomic<int> refusedLookups{0};

bool isLoopback(const sockaddr* address) {
  if (!address) return false;
  if (address->sa_family == AF_UNIX) return true;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

}  // namespace

// The program's own connect and getaddrinfo: libcurl finds these before the C library's.
extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  using Connect = int (*)(int, const sockaddr*, socklen_t);
  static const auto real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
  if (!isLoopback(address)) {
    errno = ENETUNREACH;
    return -1;
  }
  return real(fd, address, length);
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node && std::strcmp(node, "127.0.0.1") != 0 && std::strcmp(node, "localhost") != 0) {
    ++refusedLookups;
    return EAI_NONAME;
  }
  return real(node, service, hints, result);
}

namespace {

using namespace luxi;
namespace fs = std::filesystem;

struct Pages {
  std::string item, description, info;
};

// The loopback server of the pages of the input being run.
class PageServer {
 public:
  PageServer() {
    picture_ = market::picture(market::catalogue().items.front(), 0, 400);
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      const std::string& path = request.path;
      if (path.rfind("/item", 0) == 0)
        response.set_content(pages_.item, "text/html");
      else if (path.rfind("/desc", 0) == 0)
        response.set_content(pages_.description, "text/html");
      else if (path.rfind("/detail", 0) == 0)
        response.set_content(pages_.info, "text/html");
      else if (path.rfind("/bao", 0) == 0 || path.rfind("/imgextra", 0) == 0)
        response.set_content(picture_, "image/jpeg");
      else
        response.status = 404;
    });
    server_.set_keep_alive_max_count(1);  // the client takes one page per connection
    // Bound is listening: connections wait in the backlog until the accept loop runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    std::thread([this] { server_.listen_after_bind(); }).detach();
  }

  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

  void serve(Pages pages) {
    std::lock_guard lock(mutex_);
    pages_ = std::move(pages);
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::mutex mutex_;
  Pages pages_;
  std::string picture_;
};

PageServer* server = nullptr;
fs::path pictureFolder;

void fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "item capture fuzz: %s\nline: ", what);
  for (unsigned char c : line) std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  shell::createSharedState();
  exporting::setUpFieldRules();
  shell::setMessageHandler([](const std::string&, const std::string&) {});
  pictureFolder = fs::temp_directory_path() / ("luxi-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(pictureFolder);
  server = new PageServer;  // serves until the process ends
  // The guard must hold before any input runs.
  web::FetchOptions options;
  if (!web::timedFetch("http://example.invalid/", options).empty() || refusedLookups == 0) {
    std::fprintf(stderr, "item capture fuzz: name lookups are not held to loopback\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string host = server->hostPort();
  Pages pages;
  std::string* parts[] = {&pages.item, &pages.description, &pages.info};
  std::size_t from = 0;
  for (std::string* part : parts) {
    if (from > input.size()) break;
    const std::size_t zero = std::min(input.find('\0', from), input.size());
    *part = text::replaceAll(input.substr(from, zero - from), "LOCAL", host);
    from = zero + 1;
  }
  server->serve(std::move(pages));

  shell::WindowState& window = shell::windowState();
  window.itemList().removeAll();
  window.runLog().clear();
  shell::sharedState().usedPictureNames.clear();
  window.itemList().appendItem({"title", "1.00", "http://" + host + "/item.htm?id=12345678901", {}, {}});

  const exporting::CaptureResult result = exporting::captureItem(0, pictureFolder.string());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(pictureFolder, ec)) fs::remove(entry.path(), ec);

  if (result.outcome != exporting::CaptureOutcome::kLine) return 0;
  const auto file = test_support::readExportFile(shell::sharedState().fieldRules()->csvHeader + result.line);
  if (!file.wellFormed || file.lines.size() != 1 || file.lines[0].size() != 40)
    fail("the line does not read as one record of 40 cells", result.line);
  return 0;
}
