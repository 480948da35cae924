#include "export/picture_download.h"

#include "export/item_capture.h"
#include "export/retry_schedule.h"

namespace luxi::exporting {

bool looksLikePicture(std::string_view b) {
  const auto startsWith = [b](std::string_view magic, std::size_t at = 0) {
    return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
  };
  using namespace std::string_view_literals;
  return startsWith("\xFF\xD8\xFF"sv) || startsWith("\x89PNG\r\n\x1A\n"sv) || startsWith("GIF87a"sv) ||
         startsWith("GIF89a"sv) || (startsWith("RIFF"sv) && startsWith("WEBP"sv, 8));
}

std::string downloadPicture(const std::string& address) {
  std::string bytes;
  if (retryQuickly([&] {
        bytes = downloadForCapture(address);
        return looksLikePicture(bytes);
      }))
    return bytes;
  return {};
}

}  // namespace luxi::exporting
