#pragma once
// The HTTP request engine: one complete HTTP exchange over the internet layer, driven by a request
// record in an exchange buffer and answered by result records in the same buffer.
//
// The timed fetch runs runRequest() on a worker of its own and may abandon that worker at its time
// limit. Because of that the engine only ever replaces the buffer's whole contents (starting,
// provisional and final record), and lists its three handles in the buffer before anything can
// block, so the fetch can close them whatever the worker is doing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace luxi::web {

// The agent every request names.
inline constexpr std::string_view kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Where a request goes: its URL read as an http address (web/url.h) from what follows the
// lower-case scheme "http://", or from the first byte when the URL holds none; so an https or
// HTTP:// address cannot be fetched (its host comes out as "https" or "http").
struct RequestTarget {
  std::string host;             // as an address writes it (lower case, IPv6 in brackets); empty
                                // when the URL is no address, which nothing can connect to
  int port = 80;
  std::string objectPath = "/";  // the path and query
};
RequestTarget requestTarget(std::string_view url);

// The text between the first `start` marker and the first `end` marker after it; empty when
// either is missing.
std::string textBetween(std::string_view text, std::string_view start, std::string_view end);

// --- Records of the exchange buffer: 32-bit little-endian integers, texts as a byte count and the
// bytes. Flags are 1 or 0; handles are internet-layer handle values, 0 for none.

struct RequestRecord {
  std::int32_t valid = 1;  // the engine does nothing unless this is 1
  std::string url;
  std::string method;  // empty (GET), or GET or POST in any letter case
  std::string requestBody;
  std::string cookieText;
  bool cookiesWanted = false;
  std::string proxy;
  std::string extraHeaders;
  std::string userName;
  std::string password;
  bool headersWanted = false;
  bool storeReplyCookies = false;
  std::int32_t addressRule = 0;  // an AddressRule (web/address_rule.h) the request keeps to
};

struct ResultRecord {
  bool ok = false;
  std::string headers;
  std::string cookies;
  std::string body;  // raw bytes
  std::uint32_t requestHandle = 0;
  std::uint32_t connectionHandle = 0;
  std::uint32_t internetHandle = 0;
};

std::string encodeRequestRecord(const RequestRecord& record);
std::string encodeResultRecord(const ResultRecord& record);
// Nothing when the bytes are too short for a whole record. Bytes after the record are ignored.
std::optional<RequestRecord> decodeRequestRecord(std::string_view bytes);
std::optional<ResultRecord> decodeResultRecord(std::string bytes);

// --- Pieces of a run, exposed for their edge cases.

// The header text sent with the request: the extra headers, then the Accept, Referer and
// Accept-Language lines that they do not already hold (letter case ignored).
std::string composeHeaderText(std::string_view url, std::string_view extraHeaders);
// The lines a POST with a body adds to the header text: Content-Type unless present, then always
// Content-Length. An empty body adds nothing.
std::string withPostHeaders(std::string headerText, std::string_view body);
// "name=value; name=value" from the Set-Cookie lines of a raw header block; cookies whose value is
// empty, and lines without a ";" after the first "=", are left out.
std::string collectCookies(std::string_view headerText);

// The byte string between the fetch and its worker. The fetch creates it holding the request
// record; the worker replaces the contents with whole records. Once the fetch has taken the buffer
// back, every later write is refused, so a worker past its time limit can never change what the
// fetch has read.
class ExchangeBuffer {
 public:
  explicit ExchangeBuffer(std::string requestRecord);

  std::string read() const;
  // Replaces the whole contents; false once the buffer has been taken.
  bool write(std::string record);
  // Ends the exchange and returns the last record written since construction (nothing when the
  // worker never wrote one, so the request record is never mistaken for a result).
  std::optional<std::string> take();

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
  bool written_ = false;
  bool taken_ = false;
};

// Runs the request in the buffer (nothing when there is no buffer or valid is not 1). Every failure
// ends up in the records; only running out of memory throws, which the fetch worker catches. The
// handles a written record lists are the caller's to close; all others the engine closes itself.
void runRequest(const std::shared_ptr<ExchangeBuffer>& buffer);

// Bodies longer than this are cut off and the run reported as failed rather than exhausting
// memory. Adjustable for tests.
inline constexpr std::size_t kDefaultBodyLimit = std::size_t{64} << 20;
void setBodyLimit(std::size_t bytes);

}  // namespace luxi::web
