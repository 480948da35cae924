#include "web/url.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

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

// The last few addresses parsed, by the text (and base) they came from. A request's address is
// parsed in turn by the address rule, the request engine and the internet layer, and libcurl's
// parse is dear (a few microseconds, several allocations); the answer depends on the text alone.
class RecentParses {
 public:
  static constexpr std::size_t kLongest = 2048;  // longer texts (rare, and of a page's choosing) are not kept

  bool find(std::string_view given, const Url* base, std::optional<Url>& out) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if (e.used && e.given == given && e.hasBase == (base != nullptr) && (!base || e.base == base->text())) {
        out = e.url;
        return true;
      }
    }
    return false;
  }

  void keep(std::string_view given, const Url* base, const std::optional<Url>& url) {
    if (given.size() > kLongest || (base && base->text().size() > kLongest)) return;
    std::lock_guard lock(mutex_);
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    // Out of use until it is whole: a store cut short by a lack of memory must not leave one
    // address's answer under another's text.
    e.used = false;
    e.given.assign(given);
    e.hasBase = base != nullptr;
    e.base.assign(base ? base->text() : std::string());
    e.url = url;
    e.used = true;
  }

 private:
  struct Entry {
    bool used = false;
    bool hasBase = false;
    std::string given, base;
    std::optional<Url> url;
  };
  std::mutex mutex_;
  // Five export workers and their fetch threads each parse one address at a time.
  std::array<Entry, 16> entries_;
  std::size_t next_ = 0;
};

RecentParses& recentParses() {
  static auto* recent = new RecentParses;  // never deleted: fetch threads may parse while the process ends
  return *recent;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text, const Url* base) {
  const std::string_view given = text::textOf(text);
  std::optional<Url> url;
  if (recentParses().find(given, base, url)) return url;
  url = parseAfresh(given, base);
  recentParses().keep(given, base, url);
  return url;
}

std::optional<Url> Url::parseAfresh(std::string_view text, const Url* base) {
  detail::initCurl();
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  constexpr unsigned kFlags = CURLU_ALLOW_SPACE | CURLU_URLENCODE | CURLU_PATH_AS_IS;
  if (base && curl_url_set(u.get(), CURLUPART_URL, base->text_.c_str(), kFlags | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const std::string given(text);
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
