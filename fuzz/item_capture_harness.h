#pragma once
// Item capture fed from this process: the item page, the description page and the item-info page
// come from an input (the three joined by zero bytes) through the page fetcher's page source, with
// a small JPEG for every picture address. The pages link to one another at the marketplace's host
// and port, kHost. Used by the item capture fuzz target, and by the seed maker to cut its seeds
// down to what capture reads.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "export/field_rules.h"
#include "export/item_capture.h"
#include "export/picture_names.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "web/page_fetcher.h"

namespace luxi::fuzz::capture {

inline constexpr const char* kHost = "127.0.0.1:8";

struct Pages {
  std::string item, description, info;
};

inline Pages& pages() {  // the input being run; the page source reads it on the capture's thread
  static Pages p;
  return p;
}

inline const std::filesystem::path& pictureFolder() {
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("luxi-fuzz-" + std::to_string(::getpid()));
  return folder;
}

inline web::SourcedReply reply(const std::string& url, const web::FetchOptions&) {
  static const std::string picture = market::picture(market::catalogue().items.front(), 0, 400);
  // Only the marketplace serves; an address on any other host finds nothing.
  const std::size_t at = url.find(kHost);
  const std::string path = at == std::string::npos ? std::string() : url.substr(at + std::string_view(kHost).size());
  if (path.rfind("/item", 0) == 0) return {web::FetchEnd::whole, 200, pages().item};
  if (path.rfind("/desc", 0) == 0) return {web::FetchEnd::whole, 200, pages().description};
  if (path.rfind("/detail", 0) == 0) return {web::FetchEnd::whole, 200, pages().info};
  if (path.rfind("/bao", 0) == 0 || path.rfind("/imgextra", 0) == 0) return {web::FetchEnd::whole, 200, picture};
  return {web::FetchEnd::whole, 404, "not found"};
}

// Once per process, before the first capture.
inline void setUp() {
  ::setenv("LUXI_MARKETPLACE", kHost, 1);
  exporting::setUpFieldRules();
  runtime::setMessageHandler([](const std::string&, const std::string&) {});
  std::filesystem::create_directories(pictureFolder());
  web::setPageSource(reply, false);
}

// Captures the item the input's pages describe, as row 0 of an item list of its own; the pictures
// it saves are removed again.
inline exporting::CaptureResult capture(std::string_view input) {
  std::string* parts[] = {&pages().item, &pages().description, &pages().info};
  std::size_t from = 0;
  for (std::string* part : parts) {
    part->clear();
    if (from > input.size()) continue;
    const std::size_t zero = std::min(input.find('\0', from), input.size());
    part->assign(input.substr(from, zero - from));
    from = zero + 1;
  }

  model::WindowState& window = model::windowState();
  window.itemList().removeAll();
  window.runLog().clear();
  exporting::TextSet usedPictureNames;
  exporting::CaptureResult result = exporting::captureItem(
      std::string("http://") + kHost + "/item.htm?id=12345678901", pictureFolder().string(), usedPictureNames);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(pictureFolder(), ec))
    std::filesystem::remove(entry.path(), ec);
  return result;
}

}  // namespace luxi::fuzz::capture
