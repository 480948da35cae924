#pragma once
// Item pictures as item capture keeps them: a reply counts as a picture only when it came whole with
// a 2xx status and its bytes start like a JPEG, PNG, GIF or WebP file, so an error page or an empty
// reply never becomes a picture file.

#include <string>
#include <string_view>

#include "web/page_fetcher.h"

namespace luxi::exporting {

// Whether the bytes start like a JPEG, PNG, GIF or WebP file.
bool looksLikePicture(std::string_view bytes);

// Requests of a picture after its quick tries, while it fails with a passing fault.
inline constexpr int kPacedPictureTries = 4;

// The picture at `address` (cookie text "1", like every download of item capture): tried again a
// couple of times after a short pause while it is not good, then, while it fails with a passing
// fault, after growing pauses; its bytes in `body` when read.
web::PageRead downloadPicture(const std::string& address);

}  // namespace luxi::exporting
