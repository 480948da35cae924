#include "export/picture_download.h"

#include "export/item_capture.h"

namespace luxi::exporting {

bool looksLikePicture(std::string_view b) {
  const auto startsWith = [b](std::string_view magic, std::size_t at = 0) {
    return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
  };
  using namespace std::string_view_literals;
  return startsWith("\xFF\xD8\xFF"sv) || startsWith("\x89PNG\r\n\x1A\n"sv) || startsWith("GIF87a"sv) ||
         startsWith("GIF89a"sv) || (startsWith("RIFF"sv) && startsWith("WEBP"sv, 8));
}

web::PageRead downloadPicture(const std::string& address) {
  // A passing hiccup of the picture server is ridden out on the spot, while the item waits a moment.
  static const web::ReadPolicy policy = [] {
    web::ReadPolicy p = web::quickRetries();
    p.form = web::ReplyForm::bytes;
    p.isThePage = looksLikePicture;
    p.addressRule = web::AddressRule::picture;
    return p;
  }();
  return readForCapture(address, policy);
}

}  // namespace luxi::exporting
