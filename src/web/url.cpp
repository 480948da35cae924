#include "web/url.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "text/text.h"
#include "web/curl_global.h"

namespace luxi::web {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// A part of the parsed address; empty when it has none.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, flags) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text, const Url* base) {
  detail::initCurl();
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  constexpr unsigned kFlags = CURLU_ALLOW_SPACE | CURLU_URLENCODE | CURLU_PATH_AS_IS;
  if (base && curl_url_set(u.get(), CURLUPART_URL, base->text_.c_str(), kFlags | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const std::string given(text::textOf(text));
  if (curl_url_set(u.get(), CURLUPART_URL, given.c_str(), kFlags | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  Url url;
  url.text_ = part(u.get(), CURLUPART_URL);
  url.scheme_ = text::toLower(part(u.get(), CURLUPART_SCHEME));
  if (url.text_.empty() || url.scheme_.empty()) return std::nullopt;
  url.host_ = text::toLower(part(u.get(), CURLUPART_HOST));
  if (url.host_.size() > 1 && url.host_.front() == '[' && url.host_.back() == ']')
    url.host_ = url.host_.substr(1, url.host_.size() - 2);
  url.port_ = std::atol(part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
  url.path_ = part(u.get(), CURLUPART_PATH);
  if (url.path_.empty()) url.path_.push_back('/');
  url.query_ = part(u.get(), CURLUPART_QUERY);
  return url;
}

}  // namespace luxi::web
