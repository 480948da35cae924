#pragma once
// The local marketplace: an HTTP server on 127.0.0.1 that serves the demo catalogue's pages (see
// pages.h) at the addresses the pages link to, with knobs that make it slow, failing, hanging or
// blocking, and a log of every request. Used in-process by tests and benchmarks, and by the
// luxi-market program for the demo.
//
// Addresses it answers (H is the Host header the client sent):
//   /                                         index of the demo shops
//   /browse/shop_search.htm?q=<name>          shop search (name percent-encoded GBK)
//   /<slug>  /<slug>/  /<slug>/index.htm      shop home page (or the block page)
//   /<slug>/?search=y[&pageNum=N]             all-items listing (also /<slug>/search.htm)
//   /<slug>/category-<id>.htm?search=y[&pageNum=N]   listing of a category, group or sub-category
//   /item.htm?id=<10 or 11 digits>            item page
//   /desc/<id>.htm?...                        description page
//   /detail/item_info.htm?itemId=<id>&...     item-info page
//   /bao/uploaded/i2/<id>_<k>.jpg_<n>x<n>.jpg picture k of the item, n x n pixels (JPEG)
//   /imgextra/i2/<id>_d<n>.jpg                picture n of the item's description

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace luxi::market {

enum class PageKind {
  Any,  // matches every kind (rules and counts only)
  Index,
  ShopSearch,
  ShopHome,
  Listing,
  Item,
  Description,
  ItemInfo,
  Picture,
  Other,
};

// What the server does instead of answering a request normally.
enum class Failure {
  None,
  Close,        // closes the connection before sending any byte of a reply
  Empty,        // "200 OK" with an empty body
  ServerError,  // "500 Internal Server Error" with a short error page
  NotFound,     // "404 Not Found" with the marketplace's not-found page
  Loop,         // "302 Found" back to the same address, so a client that follows it loops
  Cut,          // the headers and the first half of the body, then closes the connection
  Hang,         // sends nothing for the hang time (or until the client gives up), then closes
  Block,        // the block page instead of the page asked for (for a picture: HTML with 200 OK)
  Busy,         // "200 OK" with the marketplace's busy page: a page of another kind, without pagers
  Login,        // "200 OK" with the marketplace's login page
  Verification,  // "200 OK" with the marketplace's verification (slider captcha) page
  Unfinished,   // the page sent whole as announced, but ending before its closing part: an HTML
                // page before its </html>, the description before its closing "';", the item-info
                // page inside its location
  Nul,          // the page with a NUL byte in it (after "location:'" or "var desc='" where the page
                // has one, else in its middle)
  Bare,         // the shop search's answer as nothing but the first keeper label and its link (an
                // empty answer when no shop is found); other pages as they are
  Mixed,        // one of close, empty, 500, 404, cut and loop, drawn afresh for each request
};

// Knobs that apply to every request; rules (below) come first.
struct Knobs {
  int latencyMs = 0;          // waited before every reply
  double failShare = 0;       // share of requests, 0 to 1, that fail as failKind says
  Failure failKind = Failure::Close;
  double hangShare = 0;       // share of requests that hang
  int hangMs = 100000;        // how long a hanging request holds the connection; at most 10 minutes
  bool blockAll = false;      // every page (pictures excepted) is the block page
  PageKind sharesOnly = PageKind::Any;  // the two shares apply to requests of this kind alone
  // Held back before the first reply on each new connection, on top of the latency: what a TCP
  // (and TLS) handshake costs a client that opens a connection instead of reusing one. It runs from
  // the moment the connection was opened: a request sent on it later waits only for what is left.
  int handshakeMs = 0;
  std::uint64_t seed = 1;     // the draws behind the shares: same seed, same failures for each address's n-th request
  // A shop home page also sets this many cookies of 3 KB each (a page that floods the cookie store).
  int cookieFlood = 0;
  // A request with a header line longer than this many bytes (name, ": " and value) is answered
  // "431 Request Header Fields Too Large", as the marketplace's servers do; 0: no limit.
  int headerLimit = 0;
};

// A failure for matching requests: the first `times` of them, or all when `times` is negative.
struct Rule {
  PageKind kind = PageKind::Any;
  // Empty: any request of the kind. Else only requests for this item; for the shop search, home and
  // listing pages, which have no item, only requests whose path and query contain it ("pageNum=3").
  std::string itemId;
  int times = -1;
  Failure failure = Failure::Close;
};

struct LoggedRequest {
  std::string target;         // path and query as sent, e.g. "/item.htm?id=12345678901"
  PageKind kind = PageKind::Other;
  std::string itemId;         // the item of an item, description, item-info or picture request
  std::vector<std::pair<std::string, std::string>> headers;
  Failure failure = Failure::None;  // what the server did with it
  // The value of a header, names compared without regard to case; empty when it was not sent.
  std::string header(std::string_view name) const;
};

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1:port (0: a free port) and serves from threads of its own. Returns the port,
  // or -1 when it could not listen or is already serving. Connections are kept alive between
  // requests unless keepAlive is false (then each carries one request, as a server closing every
  // connection after its reply).
  int start(int port = 0, bool keepAlive = true);
  // Ends waits and hangs at once, closes the connections and returns when the last handler has
  // ended. Start may be called again afterwards.
  void stop();
  int port() const;
  // "127.0.0.1:<port>": the value for LUXI_MARKETPLACE.
  std::string hostPort() const;

  // Knobs and rules may be changed at any time from any thread; a request uses the values it found
  // when it arrived.
  Knobs knobs() const;
  void setKnobs(const Knobs& knobs);
  void addRule(const Rule& rule);
  void clearRules();

  // Every request received since start (or the last clear), in order of arrival.
  std::vector<LoggedRequest> requests() const;
  void clearRequests();
  // Requests of a kind, for one item when itemId is given.
  std::size_t count(PageKind kind = PageKind::Any, std::string_view itemId = {}) const;
  // Connections accepted since start (or the last clear): with keep-alive far fewer than requests
  // when the client reuses them.
  std::size_t connectionCount() const;
  void clearConnectionCount();
  // Closes every connection between requests, as a server does with connections idle too long; a
  // connection in the middle of a request closes once its reply is written.
  void closeIdleConnections();
  // Called on the serving thread for every request as it is logged; set before start.
  void setObserver(std::function<void(const LoggedRequest&)> observer);
  // Called on the serving thread with every page served whole, before it is sent: tests make
  // hostile pages out of real ones. May be changed at any time.
  void setPageChanger(std::function<void(PageKind kind, std::string& body)> changer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

const char* kindName(PageKind kind);
const char* failureName(Failure failure);

}  // namespace luxi::market
