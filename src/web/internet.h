#pragma once
// The internet layer: the few internet operations the request engine needs, over libcurl.
//
// Handles are small integers so that they fit the exchange buffer's records. An internet handle
// carries the agent and the proxy, a connection handle the host, port and credentials, a request
// handle one HTTP exchange. Nothing touches the network before httpSendRequest.
//
// Any thread may close any handle at any time, also while another thread is blocked in a send or
// read on it: the transfer is then aborted at once and the blocked call returns false. Closing an
// internet or connection handle aborts the requests opened under it as well. Handle values are not
// reused, so closing a handle twice is harmless.
//
// Cookies: unless a request is opened with kFlagNoCookies, it sends the stored cookies that match
// each URL it visits (redirects included) and stores every cookie its replies set. There is no page
// cache: every request goes to the server. Redirects are followed to http and https only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace luxi::web::inet {

using Handle = std::uint32_t;  // 0: none

enum class Access { direct, proxy };

inline constexpr unsigned kFlagReload = 0x80000000u;     // always the case here; kept for callers
inline constexpr unsigned kFlagNoCookies = 0x00080000u;  // neither send nor store stored cookies
// An address taken from a page (web/address_rule.h): the request, its redirects and its
// connections keep to the rule for a marketplace page, or for a picture. Refused before any byte
// is sent; a redirect elsewhere is not followed and is the reply.
inline constexpr unsigned kFlagMarketplacePage = 0x00000100u;
inline constexpr unsigned kFlagPicture = 0x00000200u;

// proxyList: "http=host:port" (the proxy for http URLs) or "host:port"; ignored for direct access.
// The environment's proxy settings are never used.
Handle internetOpen(std::string_view agent, Access access, const std::optional<std::string>& proxyList);
// port 0 means the default port 80. Fails on an empty host or a port above 65535.
Handle internetConnect(Handle internet, const std::string& host, int port,
                       const std::optional<std::string>& userName,
                       const std::optional<std::string>& password);
// method: as written on the request line; nothing means GET. version: "HTTP/1.1" or "HTTP/1.0".
Handle httpOpenRequest(Handle connection, const std::optional<std::string>& method,
                       const std::string& objectPath, const std::string& version, unsigned flags);
// Header lines, each ending with CR LF, added to every request sent on this handle.
bool httpAddRequestHeaders(Handle request, std::string_view headers);
// Sends the request with these further header lines and this body, and waits for the reply's
// headers. False when no reply arrived (refused, unreachable, aborted).
bool httpSendRequest(Handle request, std::string_view headers, std::string_view body);
// Up to `size` bytes of the reply body. At the end of a complete body: true with *bytesRead 0.
// A body cut short (connection lost, handle closed): false with *bytesRead 0.
bool internetReadFile(Handle request, char* buffer, std::size_t size, std::size_t* bytesRead);
// The final reply's status line and header lines, each ending with CR LF, then an empty line,
// written with a terminating zero byte. When *length is too small for that: false, and *length
// becomes the size needed (terminator included). False with *length unchanged when there is no
// reply.
bool httpQueryRawHeaders(Handle request, char* buffer, std::size_t* length);
// The body length the final reply's Content-Length announces; 0 when it announces none or there
// is no reply. Only announced: the body read may turn out shorter or longer.
std::size_t httpQueryContentLength(Handle request);
// Whether the request's address rule refused where it would have gone: the address its host name
// resolved to (then no reply came), or a redirect's target (then the redirect is the reply).
bool httpRequestRefusedAddress(Handle request);
// Whether the request's host name was unknown to the resolver (then no reply came).
bool httpRequestHostUnknown(Handle request);
// Stores the cookie "name=data" (data may carry attributes) as if set by a reply from `url`.
bool internetSetCookie(const std::string& url, const std::string& name, const std::string& data);
bool internetCloseHandle(Handle handle);

// The name seam of tests: while answers are set, no resolver is asked. A host with an answer for
// its port ("item.taobao.com:80", "10.1.2.3:80") counts as having resolved to `address` (what the
// address rule judges) while its connections go to 127.0.0.1:loopbackPort, so no test ever connects
// off the machine; a name without one, or whose answer's address is empty, is unknown. Hosts
// written as addresses without an answer connect as they are. Nothing: the resolver again.
struct NameAnswer {
  std::string hostPort;
  std::string address;  // e.g. "203.0.113.7" (public) or "10.1.2.3"; empty: unknown
  int loopbackPort = 0;
};
void setNameAnswers(std::optional<std::vector<NameAnswer>> answers);

// Handles open right now; lets tests see that nothing is left behind.
std::size_t openHandleCount();

}  // namespace luxi::web::inet
