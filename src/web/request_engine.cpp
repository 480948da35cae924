#include "web/request_engine.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "text/text.h"
#include "web/address_rule.h"
#include "web/internet.h"
#include "web/url.h"

namespace luxi::web {
namespace {

std::atomic<std::size_t> bodyLimit{kDefaultBodyLimit};

constexpr std::size_t kChunk = 2048;

void putInt(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFFu);
}

// The integer at `at` of a record already written, set afresh.
void setInt(std::string& out, std::size_t at, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out[at++] = static_cast<char>((v >> shift) & 0xFFu);
}

void putBytes(std::string& out, std::string_view bytes) {
  putInt(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

void putText(std::string& out, std::string_view t) { putBytes(out, text::textOf(t)); }

void putFlag(std::string& out, bool flag) { putInt(out, flag ? 1u : 0u); }

// A result record in its two parts around the body: the fields before it, then the handles after.
void putResultHead(std::string& out, bool ok, std::string_view headers, std::string_view cookies) {
  putFlag(out, ok);
  putText(out, headers);
  putText(out, cookies);
}

constexpr std::size_t kResultTailBytes = 3 * 4;  // the three handles

void putResultTail(std::string& out, const ResultRecord& r) {
  putInt(out, r.requestHandle);
  putInt(out, r.connectionHandle);
  putInt(out, r.internetHandle);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }

  std::uint32_t integer() {
    if (!ok_ || bytes_.size() < 4) {
      ok_ = false;
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes_[static_cast<std::size_t>(i)]);
    bytes_.remove_prefix(4);
    return v;
  }

  bool flag() { return integer() != 0; }

  std::string bytes() { return std::string(span()); }

  // The next length-prefixed bytes, where they stand in the record.
  std::string_view span() {
    const std::uint32_t n = integer();
    if (!ok_ || n > bytes_.size()) {
      ok_ = false;
      return {};
    }
    const std::string_view out = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return out;
  }

 private:
  std::string_view bytes_;
  bool ok_ = true;
};

// Blank means nothing left after removing every space (proxy, user name, password) or after
// trimming (cookie text); a value that is not blank is used unchanged.
bool blankWithoutSpaces(std::string_view t) { return text::removeSpaces(t).empty(); }
bool blankWhenTrimmed(std::string_view t) { return text::trim(t).empty(); }

// The reply's raw header block, asked for again with a larger buffer when it does not fit the
// first 2048 bytes; empty when there is none.
std::string rawHeaders(inet::Handle request) {
  std::string buffer(kChunk, ' ');
  std::size_t length = buffer.size();
  if (inet::httpQueryRawHeaders(request, buffer.data(), &length)) return std::string(text::textOf(buffer));
  if (length <= buffer.size()) return {};
  buffer.assign(length, ' ');
  if (inet::httpQueryRawHeaders(request, buffer.data(), &length)) return std::string(text::textOf(buffer));
  return {};
}

// Hands each Set-Cookie line of the header block to the cookie store as coming from the host.
void storeReplyCookies(std::string_view headerText, const std::string& host) {
  if (!text::contains(headerText, "Set-Cookie:")) return;
  for (const std::string& line : text::split(headerText, "\r\n")) {
    if (!text::contains(line, "Set-Cookie")) continue;
    const std::string rest = text::mid(line, 13, text::length(line));  // after "Set-Cookie: "
    const long eq = text::find(rest, "=");
    if (eq < 1) continue;
    inet::internetSetCookie("http://" + host, text::left(rest, eq - 1), text::mid(rest, eq + 1, text::length(rest)));
  }
}

// Closes the handles the engine opened unless a record written to the buffer lists them; then
// closing them is the fetch's part.
struct OpenedHandles {
  inet::Handle request = 0;
  inet::Handle connection = 0;
  inet::Handle internet = 0;
  bool listed = false;

  void closeAll() {
    if (request) inet::internetCloseHandle(request);
    if (connection) inet::internetCloseHandle(connection);
    if (internet) inet::internetCloseHandle(internet);
    request = connection = internet = 0;
  }
  ~OpenedHandles() {
    if (!listed) closeAll();
  }
};

}  // namespace

RequestTarget requestTarget(std::string_view url) {
  url = text::textOf(url);
  const std::size_t scheme = url.find("http://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 7);
  // The authority runs up to the first "/": none names no host (libcurl would take the path's
  // first part for one).
  if (url.empty() || url.front() == '/') return {};
  const auto parsed = Url::parse("http://" + std::string(url));
  if (!parsed || !parsed->isWeb()) return {};
  return {parsed->addressHost(), static_cast<int>(parsed->port()), parsed->target()};
}

std::string textBetween(std::string_view t, std::string_view start, std::string_view end) {
  t = text::textOf(t);
  const long s = text::find(t, start);
  if (s < 1) return {};
  const std::string after = text::mid(t, s + text::length(start), text::length(t));
  const long e = text::find(after, end);
  if (e < 1) return {};
  return text::left(after, e - 1);
}

std::string encodeRequestRecord(const RequestRecord& r) {
  std::string out;
  putInt(out, static_cast<std::uint32_t>(r.valid));
  putText(out, r.url);
  putText(out, r.method);
  putText(out, r.requestBody);
  putText(out, r.cookieText);
  putFlag(out, r.cookiesWanted);
  putText(out, r.proxy);
  putText(out, r.extraHeaders);
  putText(out, r.userName);
  putText(out, r.password);
  putFlag(out, r.headersWanted);
  putFlag(out, r.storeReplyCookies);
  putInt(out, static_cast<std::uint32_t>(r.addressRule));
  return out;
}

std::string encodeResultRecord(const ResultRecord& r) {
  std::string out;
  out.reserve(r.body.size() + r.headers.size() + r.cookies.size() + 32);
  putResultHead(out, r.ok, r.headers, r.cookies);
  putBytes(out, r.body);
  putResultTail(out, r);
  return out;
}

std::optional<RequestRecord> decodeRequestRecord(std::string_view bytes) {
  Reader in(bytes);
  RequestRecord r;
  r.valid = static_cast<std::int32_t>(in.integer());
  r.url = in.bytes();
  r.method = in.bytes();
  r.requestBody = in.bytes();
  r.cookieText = in.bytes();
  r.cookiesWanted = in.flag();
  r.proxy = in.bytes();
  r.extraHeaders = in.bytes();
  r.userName = in.bytes();
  r.password = in.bytes();
  r.headersWanted = in.flag();
  r.storeReplyCookies = in.flag();
  r.addressRule = static_cast<std::int32_t>(in.integer());
  if (!in.ok()) return std::nullopt;
  return r;
}

std::optional<ResultRecord> decodeResultRecord(std::string bytes) {
  Reader in(bytes);
  ResultRecord r;
  r.ok = in.integer() == 1;
  r.headers = in.bytes();
  r.cookies = in.bytes();
  const std::string_view body = in.span();
  r.requestHandle = in.integer();
  r.connectionHandle = in.integer();
  r.internetHandle = in.integer();
  if (!in.ok()) return std::nullopt;
  // The body, the record's largest part by far, keeps the record's memory.
  const auto bodyAt = static_cast<std::size_t>(body.data() - bytes.data());
  const std::size_t bodySize = body.size();
  bytes.resize(bodyAt + bodySize);
  bytes.erase(0, bodyAt);
  r.body = std::move(bytes);
  return r;
}

std::string composeHeaderText(std::string_view url, std::string_view extraHeaders) {
  std::string h(text::textOf(extraHeaders));
  if (!text::contains(h, "Accept: ", true))
    h += "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
         "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
  if (!text::contains(h, "Referer: ", true)) h += "Referer: " + std::string(text::textOf(url)) + "\r\n";
  if (!text::contains(h, "Accept-Language: ", true)) h += "Accept-Language: zh-cn\r\n";
  return h;
}

std::string withPostHeaders(std::string headerText, std::string_view body) {
  body = text::textOf(body);
  if (body.empty()) return headerText;
  if (!text::contains(headerText, "Content-Type: ", true))
    headerText += "Content-Type: application/x-www-form-urlencoded\r\n";
  headerText += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return headerText;
}

std::string collectCookies(std::string_view headerText) {
  std::string collected;
  if (!text::contains(headerText, "Set-Cookie:")) return collected;
  for (const std::string& line : text::split(headerText, "\r\n")) {
    if (!text::contains(line, "Set-Cookie")) continue;
    if (textBetween(line, "=", ";").empty()) continue;
    if (!collected.empty()) collected += "; ";
    collected += text::trim(textBetween(line, "Set-Cookie:", ";"));
  }
  return collected;
}

ExchangeBuffer::ExchangeBuffer(std::string requestRecord) : bytes_(std::move(requestRecord)) {}

std::string ExchangeBuffer::read() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

bool ExchangeBuffer::write(std::string record) {
  std::lock_guard lock(mutex_);
  if (taken_) return false;
  bytes_ = std::move(record);
  written_ = true;
  return true;
}

std::optional<std::string> ExchangeBuffer::take() {
  std::lock_guard lock(mutex_);
  taken_ = true;
  if (!written_) return std::nullopt;
  return std::move(bytes_);
}

void setBodyLimit(std::size_t bytes) { bodyLimit.store(bytes); }

// Handles: until the provisional record lists them, the engine closes what it opened itself. Once
// listed, the fetch closes them, also when it has given up on this run. When the buffer refuses a
// record (the fetch has already taken it) the engine closes them, since nobody else will.
void runRequest(const std::shared_ptr<ExchangeBuffer>& buffer) {
  if (!buffer) return;
  const auto request = decodeRequestRecord(buffer->read());
  if (!request || request->valid != 1) return;
  const RequestRecord& r = *request;
  if (!buffer->write(encodeResultRecord({}))) return;

  const RequestTarget target = requestTarget(r.url);
  const std::string& host = target.host;
  const bool cookieGiven = !blankWhenTrimmed(r.cookieText);

  OpenedHandles h;
  if (blankWithoutSpaces(r.proxy)) {
    h.internet = inet::internetOpen(kAgent, inet::Access::direct, std::nullopt);
  } else {
    h.internet = inet::internetOpen(kAgent, inet::Access::proxy, "http=" + r.proxy);
  }
  if (!h.internet) return;
  const auto credential = [](const std::string& t) {
    return blankWithoutSpaces(t) ? std::nullopt : std::optional<std::string>(t);
  };
  h.connection = inet::internetConnect(h.internet, host, target.port, credential(r.userName), credential(r.password));
  if (!h.connection) return;
  unsigned flags = inet::kFlagReload;
  if (cookieGiven && !r.storeReplyCookies) flags |= inet::kFlagNoCookies;
  if (r.addressRule == static_cast<std::int32_t>(AddressRule::marketplacePage)) flags |= inet::kFlagMarketplacePage;
  if (r.addressRule == static_cast<std::int32_t>(AddressRule::picture)) flags |= inet::kFlagPicture;
  h.request = inet::httpOpenRequest(
      h.connection, r.method.empty() ? std::nullopt : std::optional<std::string>(r.method), target.objectPath,
      "HTTP/1.1", flags);
  if (!h.request) return;

  std::string headerText = composeHeaderText(r.url, r.extraHeaders);
  if (cookieGiven) inet::httpAddRequestHeaders(h.request, "Cookie: " + r.cookieText + "\r\n");

  ResultRecord result;
  result.requestHandle = h.request;
  result.connectionHandle = h.connection;
  result.internetHandle = h.internet;
  if (!buffer->write(encodeResultRecord(result))) return;
  h.listed = true;

  bool sent = false;
  if (r.method.empty() || text::toUpper(r.method) == "GET") {
    sent = inet::httpSendRequest(h.request, headerText, {});
  } else if (text::toUpper(r.method) == "POST") {
    headerText = withPostHeaders(std::move(headerText), r.requestBody);
    sent = inet::httpSendRequest(h.request, headerText, text::textOf(r.requestBody));
  } else {
    return;  // nothing is sent; the provisional record stays
  }

  // A reply counts only when it arrived whole: a body cut short by a broken connection, or one
  // beyond the size limit, is a failure and not a page.
  bool complete = sent;
  // The header block is whole once the request was sent.
  std::string headers = sent ? rawHeaders(h.request) : std::string();
  // The final record is built around the body as it arrives: the fields before the body first,
  // then each chunk read straight into place, so that a page is not copied again into a record.
  std::string record;
  std::size_t bodyAt = 0;
  if (sent) {
    putResultHead(record, true, r.headersWanted ? std::string_view(headers) : std::string_view(),
                  r.cookiesWanted ? collectCookies(headers) : std::string());
    putInt(record, 0);  // the body's length, known at its end
    bodyAt = record.size();
    char chunk[kChunk];
    const std::size_t limit = bodyLimit.load();
    // Room for the announced body and the handles after it at once, not grown by doubling.
    record.reserve(bodyAt + std::min(inet::httpQueryContentLength(h.request), limit) + kResultTailBytes);
    for (;;) {
      std::size_t n = 0;
      const bool ok = inet::internetReadFile(h.request, chunk, sizeof chunk, &n);
      if (n == 0) {
        complete = ok;
        break;
      }
      if (record.size() - bodyAt + n > limit) {
        complete = false;
        break;
      }
      record.append(chunk, n);
    }
  }

  if (complete) {
    setInt(record, bodyAt - 4, static_cast<std::uint32_t>(record.size() - bodyAt));
    putResultTail(record, result);
    if (r.storeReplyCookies) storeReplyCookies(headers, host);
  } else {
    // A reply that began but did not arrive whole keeps its header block, so the fetch can tell a
    // cut reply from none at all.
    result.ok = false;
    if (sent) result.headers = std::move(headers);
    record = encodeResultRecord(result);
  }
  if (!buffer->write(std::move(record))) h.closeAll();
}

}  // namespace luxi::web
