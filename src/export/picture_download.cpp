#include "export/picture_download.h"

#include "export/item_pages.h"

namespace luxi::exporting {

bool looksLikePicture(std::string_view b) {
  const auto startsWith = [b](std::string_view magic, std::size_t at = 0) {
    return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
  };
  using namespace std::string_view_literals;
  return startsWith("\xFF\xD8\xFF"sv) || startsWith("\x89PNG\r\n\x1A\n"sv) || startsWith("GIF87a"sv) ||
         startsWith("GIF89a"sv) || (startsWith("RIFF"sv) && startsWith("WEBP"sv, 8));
}

namespace {

// Whether a picture not read stays bad, so that waiting for it is no use: the fetcher's lasting
// faults, a reply that is no picture, and a host name the resolver knows no address for.
bool faultLasts(const web::PageRead& picture) {
  return !web::transientFault(picture) || picture.outcome == web::ReadOutcome::notThePage ||
         picture.outcome == web::ReadOutcome::hostUnknown;
}

}  // namespace

web::PageRead downloadPicture(const std::string& address) {
  // A hiccup of the picture server is ridden out on the spot, while the item waits a moment. A
  // passing fault that outlasts those tries gets tries of its own, paced one second, then twice as
  // long each time up to four: a picture that still fails is left out of its item rather than
  // costing it, so it is worth the wait.
  const auto policy = [](web::ReadPolicy p) {
    p.form = web::ReplyForm::bytes;
    p.isThePage = looksLikePicture;
    p.addressRule = web::AddressRule::picture;
    return p;
  };
  static const web::ReadPolicy quick = policy(web::quickRetries());
  static const web::ReadPolicy paced = [&] {
    web::ReadPolicy p;
    p.tries = kPacedPictureTries;
    p.pauses = {.firstMs = 1000, .growth = 2, .longestMs = 4000};
    return policy(p);
  }();
  web::PageRead read = readForCapture(address, quick);
  if (read.read() || faultLasts(read)) return read;
  web::PageRead again = readForCapture(address, paced);
  again.requests += read.requests;
  return again;
}

}  // namespace luxi::exporting
