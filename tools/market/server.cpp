#include "market/server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include <httplib.h>

#include "market/catalogue.h"
#include "market/pages.h"
#include "text/gbk.h"

namespace luxi::market {
namespace {

constexpr int kMaxHangMs = 10 * 60 * 1000;
constexpr int kMaxCookieFlood = 1000;
const char* kHtml = "text/html; charset=GBK";
const char* kScript = "application/x-javascript; charset=GBK";

// httplib keeps its listening socket to itself; the backlog it asks for (5) is too short for
// the bursts of connections a crawl and an export make, so it is widened once listening.
class HttpServer : public httplib::Server {
 public:
  void widenBacklog() { ::listen(svr_sock_, 128); }
};

// What the serving thread knows of the connection it is serving: httplib serves each connection,
// all its requests, on one thread of its pool, from start to close.
struct ServedConnection {
  std::uint64_t serial = 0;  // 0: the thread serves no connection
  int requests = 0;          // requests read on it so far
  int fd = -1;               // its socket, once its first request has been read
  std::chrono::steady_clock::time_point opened;  // when the serving thread took it up
};
thread_local ServedConnection served;

// The pool that serves accepted connections, counting them and marking each one's start and end
// on its serving thread.
class ConnectionQueue final : public httplib::TaskQueue {
 public:
  ConnectionQueue(std::function<void()> started, std::function<void()> ended)
      : pool_(64), started_(std::move(started)), ended_(std::move(ended)) {}

  void enqueue(std::function<void()> serve) override {
    pool_.enqueue([this, serve = std::move(serve)] {
      started_();
      serve();
      ended_();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::function<void()> started_, ended_;
};

bool isDigits(std::string_view s, std::size_t lo, std::size_t hi) {
  return s.size() >= lo && s.size() <= hi &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether fd is still the server's end of the connection from the client's port: a descriptor
// number can be taken again once its connection has closed.
bool isConnection(int fd, int serverPort, int clientPort) {
  sockaddr_in self{}, peer{};
  socklen_t selfLen = sizeof self, peerLen = sizeof peer;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) == 0 && self.sin_family == AF_INET &&
         ntohs(self.sin_port) == serverPort &&
         getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0 && peer.sin_family == AF_INET &&
         ntohs(peer.sin_port) == clientPort;
}

// The socket of the connection a request came on. httplib does not hand it to handlers, yet closing
// a connection without a reply needs it: it is the one socket whose own end is the server's port
// and whose other end is the client's.
int connectionSocket(const httplib::Request& req) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    if (!isConnection(static_cast<int>(fd), req.local_port, req.remote_port)) continue;
    found = static_cast<int>(fd);
    break;
  }
  closedir(dir);
  return found;
}

// Whether the client has closed its end (it gave up waiting).
bool peerClosed(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The Host header, when it is a plain host[:port]; otherwise the server's own address.
std::string hostOf(const httplib::Request& req, const std::string& fallback) {
  std::string host = req.get_header_value("Host");
  if (host.empty() || host.size() > 255) return fallback;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != ':' && c != '-' && c != '[' &&
        c != ']')
      return fallback;
  return host;
}

struct Route {
  PageKind kind = PageKind::Other;
  std::string itemId;
  const Shop* shop = nullptr;
  std::string categoryId;
  int picture = 0;
  int size = 400;
};

Route classify(const httplib::Request& req) {
  static const std::regex pictureRe(R"(^/bao/uploaded/i\d/(\d{10,11})_(\d+)\.jpg(?:_(\d+)x(\d+)\.jpg)?$)");
  static const std::regex descPictureRe(R"(^/imgextra/i\d/(\d{10,11})_d(\d)\.jpg$)");
  static const std::regex descRe(R"(^/desc/(\d{10,11})\.htm$)");
  static const std::regex shopRe(R"(^/(shop\d+)(/.*)?$)");
  static const std::regex categoryRe(R"(^/category-(\d+)\.htm$)");
  Route r;
  const std::string& path = req.path;
  std::smatch m;
  if (path == "/" || path == "/index.htm") {
    r.kind = PageKind::Index;
  } else if (path == "/browse/shop_search.htm") {
    r.kind = PageKind::ShopSearch;
  } else if (path == "/item.htm") {
    r.kind = PageKind::Item;
    r.itemId = req.get_param_value("id");
  } else if (path == "/detail/item_info.htm") {
    r.kind = PageKind::ItemInfo;
    r.itemId = req.get_param_value("itemId");
  } else if (std::regex_match(path, m, descRe)) {
    r.kind = PageKind::Description;
    r.itemId = m[1];
  } else if (std::regex_match(path, m, pictureRe)) {
    r.kind = PageKind::Picture;
    r.itemId = m[1];
    r.picture = std::atoi(m[2].str().c_str());
    if (m[3].matched) r.size = m[3] == m[4] ? std::atoi(m[3].str().c_str()) : -1;
  } else if (std::regex_match(path, m, descPictureRe)) {
    r.kind = PageKind::Picture;
    r.itemId = m[1];
    r.picture = 100 + std::atoi(m[2].str().c_str());
  } else if (std::regex_match(path, m, shopRe)) {
    r.shop = catalogue().shop(m[1].str());
    const std::string rest = m[2];
    std::smatch c;
    if (!r.shop) {
      r.kind = PageKind::Other;
    } else if ((rest.empty() || rest == "/" || rest == "/index.htm") && req.get_param_value("search") != "y") {
      r.kind = PageKind::ShopHome;
    } else if (rest.empty() || rest == "/" || rest == "/index.htm" || rest == "/search.htm") {
      r.kind = PageKind::Listing;
    } else if (std::regex_match(rest, c, categoryRe)) {
      r.kind = PageKind::Listing;
      r.categoryId = c[1];
    }
  }
  return r;
}

// Pictures and listing pages once made are kept for the process (every server serves the same
// ones, the catalogue never changes): drawing a large picture costs milliseconds, rendering a
// listing page a few tenths, and an export fetches hundreds of pictures, a crawl dozens of pages.
template <class Make>
std::shared_ptr<const std::string> cachedBytes(const std::string& key, Make make) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const std::string>> made;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
  }
  auto bytes = std::make_shared<const std::string>(make());
  std::lock_guard<std::mutex> lock(mutex);
  if (made.size() > 8192) made.clear();
  made.emplace(key, bytes);
  return bytes;
}

std::shared_ptr<const std::string> pictureBytes(const Item& item, int k, int size) {
  return cachedBytes("picture " + item.id + "/" + std::to_string(k) + "/" + std::to_string(size),
                     [&] { return picture(item, k, size); });
}

// Kinds whose requests name no item: a rule's item id picks them by a part of their address.
bool pageOfAShop(PageKind kind) {
  return kind == PageKind::ShopSearch || kind == PageKind::ShopHome || kind == PageKind::Listing;
}

struct Reply {
  int status = 200;
  std::string body;
  std::string type = kHtml;
};

}  // namespace

std::string LoggedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() &&
        std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  return {};
}

struct Server::Impl {
  mutable std::mutex mutex;  // knobs, rules, log, draws
  std::condition_variable wake;
  bool stopping = false;
  Knobs knobs;
  // How many times each address was asked since the seed was set: an address's n-th request draws
  // from its own stream, so that its fate does not hang on which other requests came between.
  // From one stream shared by all, a picture retried at the end of a run, when nothing else is
  // asked, took about the same stretch of draws in every run, and a stretch rich in failures
  // failed all its tries in one run of a dozen or so.
  std::map<std::string, std::uint64_t> asked;
  std::vector<Rule> rules;
  std::vector<LoggedRequest> log;
  std::function<void(const LoggedRequest&)> observer;
  std::function<void(PageKind, std::string&)> changer;

  // Connections being served, by socket: the serial of the serving and the client's port, so
  // that they can be closed from outside without touching a descriptor taken again since.
  std::mutex connectionsMutex;
  std::map<int, std::pair<std::uint64_t, int>> connections;
  std::atomic<std::uint64_t> nextSerial{1};
  std::atomic<std::size_t> accepted{0};

  std::mutex lifecycle;  // start and stop
  std::unique_ptr<HttpServer> http;
  std::thread thread;
  std::atomic<int> port{-1};


  static double draw(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53);
  }

  // The start of the draws for the next request of `target`: the seed, the address and how many
  // times it was asked before.
  std::uint64_t drawsFor(const std::string& target) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a, the same on every machine
    for (const unsigned char c : target) h = (h ^ c) * 1099511628211ull;
    std::uint64_t state = knobs.seed ^ h;
    state += asked[target]++ * 0xD1B54A32D192ED03ull;
    draw(state);  // one round apart, neighbouring starts give unrelated draws
    return state;
  }

  // Waits up to ms, or less when the server stops or `until` says so; true when it stopped.
  template <class Until>
  bool waitFor(int ms, Until until) {
    // The latency knob promises so many milliseconds: the default timer slack of a thread would add
    // a tenth of one to every reply.
    thread_local const bool precise = ::prctl(PR_SET_TIMERSLACK, 1UL) == 0;
    (void)precise;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping && std::chrono::steady_clock::now() < deadline) {
      lock.unlock();
      if (until()) return false;
      lock.lock();
      const auto step = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
      wake.wait_until(lock, step, [&] { return stopping; });
    }
    return stopping;
  }


  // What is left of a handshake of `ms` on the connection being served: it runs from the moment the
  // connection was opened, so a client that connected early and sends later waits only for the rest.
  static int handshakeLeft(int ms) {
    const auto since = std::chrono::steady_clock::now() - served.opened;
    return std::max(0, ms - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
  }

  void connectionStarted() {
    served = {nextSerial++, 0, -1, std::chrono::steady_clock::now()};
    ++accepted;
  }

  void connectionEnded() {
    {
      std::lock_guard<std::mutex> lock(connectionsMutex);
      const auto it = connections.find(served.fd);
      if (it != connections.end() && it->second.first == served.serial) connections.erase(it);
    }
    served = {};
  }

  // On a connection's first request: its socket, so that it can be closed from outside.
  void learnSocket(const httplib::Request& req) {
    served.fd = connectionSocket(req);
    if (served.fd < 0) return;
    std::lock_guard<std::mutex> lock(connectionsMutex);
    connections[served.fd] = {served.serial, req.remote_port};
  }

  // SHUT_RD lets a reply being written finish; httplib then reads the end and closes.
  void shutDownConnections(int how) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    for (const auto& [fd, c] : connections)
      if (isConnection(fd, port.load(), c.second)) ::shutdown(fd, how);
  }

  Reply page(const Route& route, const httplib::Request& req, const std::string& H) {
    const Catalogue& cat = catalogue();
    switch (route.kind) {
      case PageKind::Index: return {200, indexPage(H)};
      case PageKind::ShopSearch: return {200, shopSearchPage(req.get_param_value("q"), H)};
      case PageKind::ShopHome: return {200, shopHomePage(*route.shop, H)};
      case PageKind::Listing: {
        if (route.shop->layout == HomeLayout::Blocked) return {200, blockPage(H)};
        const std::string n = req.get_param_value("pageNum");
        const int pageNum = isDigits(n, 1, 6) ? std::atoi(n.c_str()) : 1;
        const auto body =
            cachedBytes("listing " + route.shop->slug + "/" + route.categoryId + "/" + std::to_string(pageNum) + "@" + H,
                        [&] { return listingPage(*route.shop, route.categoryId, pageNum, H); });
        if (body->empty()) return {404, notFoundPage(H)};
        return {200, *body};
      }
      case PageKind::Item: {
        const Item* item = isDigits(route.itemId, 10, 11) ? cat.item(route.itemId) : nullptr;
        if (!item) return {404, missingItemPage(H)};
        return {200, itemPage(*item, H)};
      }
      case PageKind::Description: {
        const Item* item = cat.item(route.itemId);
        if (!item) return {404, notFoundPage(H)};
        return {200, descriptionPage(*item, H), kScript};
      }
      case PageKind::ItemInfo: {
        const Item* item = cat.item(route.itemId);
        if (!item) return {404, notFoundPage(H)};
        return {200, itemInfoPage(*item, H), kScript};
      }
      case PageKind::Picture: {
        const Item* item = cat.item(route.itemId);
        const bool known = item && route.size >= 16 && route.size <= 800 &&
                           (route.picture < std::max(1, item->pictures) ||
                            route.picture == 100 || route.picture == 101);
        if (!known) return {404, notFoundPage(H)};
        return {200, *pictureBytes(*item, route.picture, route.size), "image/jpeg"};
      }
      case PageKind::Any:
      case PageKind::Other: break;
    }
    return {404, notFoundPage(H)};
  }

  // A page made unfinished, given a NUL byte or bared to its keeper label, as `failure` says.
  static void damage(Failure failure, PageKind kind, std::string& body) {
    const auto after = [&body](std::string_view marker) {
      const auto at = body.find(marker);
      return at == std::string::npos ? std::string::npos : at + marker.size();
    };
    if (failure == Failure::Bare) {
      if (kind != PageKind::ShopSearch) return;
      const auto label = body.find(text::gbk("<label>掌柜:</label>"));
      const auto end = label == std::string::npos ? label : body.find("</a>", label);
      body = end == std::string::npos ? std::string() : body.substr(label, end + 4 - label);
    } else if (failure == Failure::Nul) {
      std::size_t at = after("location:'");
      if (at == std::string::npos) at = after("var desc='");
      if (at == std::string::npos) at = body.size() / 2;
      body.insert(at, 1, '\0');
    } else {
      std::size_t at = std::string::npos;
      if (kind == PageKind::Description) {
        at = body.rfind("';");
      } else if (kind == PageKind::ItemInfo) {
        at = after("location:'");
        if (at != std::string::npos) at = std::min(body.size(), at + 2);
      } else {
        at = body.rfind("</html>");
      }
      if (at == std::string::npos) at = body.size() / 2;
      body.resize(at);
    }
  }

  // Logs the request and decides what becomes of it, in one step under the lock.
  Failure admit(const httplib::Request& req, const Route& route, bool freshConnection, int& latency, int& hang,
                int& headerLimit, int& cookieFlood) {
    LoggedRequest entry;
    entry.target = req.target;
    entry.kind = route.kind;
    entry.itemId = route.itemId;
    for (const auto& [k, v] : req.headers) entry.headers.emplace_back(k, v);
    std::function<void(const LoggedRequest&)> notify;
    {
      std::lock_guard<std::mutex> lock(mutex);
      Failure f = Failure::None;
      bool ruled = false;
      for (Rule& rule : rules) {
        if (rule.kind != PageKind::Any && rule.kind != route.kind) continue;
        if (!rule.itemId.empty() && !(pageOfAShop(rule.kind) ? req.target.find(rule.itemId) != std::string::npos
                                                              : rule.itemId == route.itemId))
          continue;
        if (rule.times == 0) continue;
        if (rule.times > 0) --rule.times;
        f = rule.failure;
        ruled = true;
        break;
      }
      std::uint64_t state = drawsFor(req.target);
      if (!ruled) {
        const double hangDraw = draw(state), failDraw = draw(state);
        const bool shared = knobs.sharesOnly == PageKind::Any || knobs.sharesOnly == route.kind;
        if (knobs.blockAll && route.kind != PageKind::Picture) f = Failure::Block;
        else if (shared && hangDraw < knobs.hangShare) f = Failure::Hang;
        else if (shared && failDraw < knobs.failShare) f = knobs.failKind;
      }
      if (f == Failure::Mixed) {
        static constexpr Failure kQuick[] = {Failure::Close,    Failure::Empty, Failure::ServerError,
                                             Failure::NotFound, Failure::Cut,   Failure::Loop};
        const auto pick = static_cast<std::size_t>(draw(state) * std::size(kQuick));
        f = kQuick[std::min(pick, std::size(kQuick) - 1)];
      }
      latency = std::max(0, knobs.latencyMs) + (freshConnection ? handshakeLeft(knobs.handshakeMs) : 0);
      hang = std::clamp(knobs.hangMs, 0, kMaxHangMs);
      headerLimit = knobs.headerLimit;
      cookieFlood = std::clamp(knobs.cookieFlood, 0, kMaxCookieFlood);
      entry.failure = f;
      log.push_back(entry);
      notify = observer;
    }
    if (notify) notify(entry);
    return entry.failure;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    const Route route = classify(req);
    const bool fresh = served.requests++ == 0;
    if (fresh) learnSocket(req);
    int latency = 0, hang = 0, headerLimit = 0, cookieFlood = 0;
    const Failure failure = admit(req, route, fresh, latency, hang, headerLimit, cookieFlood);
    if (headerLimit > 0)
      for (const auto& [name, value] : req.headers)
        if (name.size() + 2 + value.size() > static_cast<std::size_t>(headerLimit)) {
          res.status = 431;
          res.set_content("<html><body><h1>431 Request Header Fields Too Large</h1></body></html>", kHtml);
          return;
        }
    if (latency > 0 && waitFor(latency, [] { return false; })) {
      closeWithoutReply();
      return;
    }
    const std::string H = hostOf(req, "127.0.0.1:" + std::to_string(port.load()));
    switch (failure) {
      case Failure::Close:
        closeWithoutReply();
        return;
      case Failure::Hang: {
        const int fd = served.fd;
        waitFor(hang, [fd] { return fd >= 0 && peerClosed(fd); });
        closeWithoutReply();
        return;
      }
      case Failure::Empty:
        res.status = 200;
        res.set_content(std::string(), kHtml);
        return;
      case Failure::ServerError:
        res.status = 500;
        res.set_content(text::gbk("<html><head><title>500 Internal Server Error</title></head><body>"
                                  "<h1>500 Internal Server Error</h1><p>服务器繁忙，请稍后再试。</p>"
                                  "<hr/>Tengine</body></html>"),
                        kHtml);
        return;
      case Failure::NotFound:
        res.status = 404;
        res.set_content(notFoundPage(H), kHtml);
        return;
      case Failure::Loop:
        res.status = 302;
        res.set_header("Location", req.target);
        res.set_content("<html><body>302 Found</body></html>", kHtml);
        return;
      case Failure::Block:
        res.status = 200;
        res.set_content(blockPage(H), kHtml);
        return;
      case Failure::Busy:
        res.status = 200;
        res.set_content(busyPage(), kHtml);
        return;
      case Failure::Login:
        res.status = 200;
        res.set_content(loginPage(H), kHtml);
        return;
      case Failure::Verification:
        res.status = 200;
        res.set_content(verificationPage(H), kHtml);
        return;
      case Failure::Unfinished:
      case Failure::Nul:
      case Failure::Bare: {
        Reply reply = page(route, req, H);
        damage(failure, route.kind, reply.body);
        res.status = reply.status;
        res.set_content(reply.body, reply.type);
        return;
      }
      case Failure::Cut: {
        Reply reply = page(route, req, H);
        auto body = std::make_shared<std::string>(std::move(reply.body));
        res.status = reply.status;
        res.set_content_provider(body->size(), reply.type,
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   const std::size_t half = body->size() / 2;
                                   if (offset < half) sink.write(body->data() + offset, half - offset);
                                   return false;  // the connection ends here
                                 });
        return;
      }
      case Failure::Mixed:  // drawn into one of the others on admission
      case Failure::None: break;
    }
    Reply reply = page(route, req, H);
    std::function<void(PageKind, std::string&)> change;
    {
      std::lock_guard<std::mutex> lock(mutex);
      change = changer;
    }
    if (change) change(route.kind, reply.body);
    res.status = reply.status;
    res.set_content(reply.body, reply.type);
    // The marketplace set its tracking cookies on every page a browser opened; the program must
    // keep them out of item capture and purge them before a shop search.
    if (route.kind == PageKind::ShopHome)
      for (int k = 0; k < cookieFlood; ++k)
        res.set_header("Set-Cookie", "flood" + std::to_string(k) + "=" + std::string(3000, 'x') + "; Path=/");
    if (reply.type == kHtml && route.kind != PageKind::Other) {
      const std::string token = std::to_string(std::hash<std::string>{}(req.target) % 1000000007ull);
      res.set_header("Set-Cookie", "t=" + token + "; Path=/; Expires=Thu, 31-Dec-2037 23:59:59 GMT");
      res.set_header("Set-Cookie", "cookie2=" + std::string(kindName(route.kind)) + token + "; Path=/; HttpOnly");
    }
  }

  void closeWithoutReply() {
    // Shut down, not closed: httplib closes the descriptor itself afterwards, and its write of the
    // (unset) reply fails quietly.
    if (served.fd >= 0) ::shutdown(served.fd, SHUT_RDWR);
  }
};

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() { stop(); }

int Server::start(int port, bool keepAlive) {
  std::lock_guard<std::mutex> life(impl_->lifecycle);
  if (impl_->http) return -1;
  // A client that gives up mid-reply must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = false;
    impl_->asked.clear();
  }
  auto http = std::make_unique<HttpServer>();
  Impl* impl = impl_.get();
  impl->accepted = 0;
  http->new_task_queue = [impl] {
    return new ConnectionQueue([impl] { impl->connectionStarted(); }, [impl] { impl->connectionEnded(); });
  };
  http->set_default_headers({{"Server", "Tengine"}});
  // Kept alive as the marketplace's servers do, for as many requests as a client sends; without
  // it, one request per connection.
  http->set_keep_alive_max_count(keepAlive ? 1000000 : 1);
  // Else a reply's last segment waits for the client's delayed acknowledgement of the previous
  // one: about 40 ms on every request after a connection's first.
  http->set_tcp_nodelay(true);
  // Only SO_REUSEADDR: with httplib's default SO_REUSEPORT a second server could take a port that
  // is in use and share its connections.
  http->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The accept loop looks at its stop flag this often instead of blocking in accept.
  http->set_idle_interval(0, 50000);
  http->Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    try {
      impl->handle(req, res);
    } catch (...) {
      res.status = 500;
    }
  });
  int bound = -1;
  if (port == 0) {
    bound = http->bind_to_any_port("127.0.0.1");
  } else if (http->bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  if (bound <= 0) return -1;
  http->widenBacklog();
  impl_->port = bound;
  HttpServer* raw = http.get();
  impl_->thread = std::thread([raw] { raw->listen_after_bind(); });
  impl_->http = std::move(http);
  // httplib ignores a stop that comes before its loop runs; so start returns only once it does.
  for (int i = 0; i < 1000 && !raw->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return bound;
}

void Server::stop() {
  std::lock_guard<std::mutex> life(impl_->lifecycle);
  if (!impl_->http) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  // Connections waiting for a next request would otherwise hold the end up for their keep-alive
  // time; once more after the stop, for a connection accepted meanwhile.
  impl_->shutDownConnections(SHUT_RDWR);
  impl_->http->stop();
  impl_->shutDownConnections(SHUT_RDWR);
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->http.reset();
  impl_->port = -1;
}

int Server::port() const { return impl_->port.load(); }

std::string Server::hostPort() const { return "127.0.0.1:" + std::to_string(port()); }

Knobs Server::knobs() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->knobs;
}

void Server::setKnobs(const Knobs& knobs) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (knobs.seed != impl_->knobs.seed) impl_->asked.clear();
  impl_->knobs = knobs;
}

void Server::addRule(const Rule& rule) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->rules.push_back(rule);
}

void Server::clearRules() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->rules.clear();
}

std::vector<LoggedRequest> Server::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log;
}

void Server::clearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->log.clear();
}

std::size_t Server::count(PageKind kind, std::string_view itemId) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(), [&](const LoggedRequest& r) {
    return (kind == PageKind::Any || r.kind == kind) && (itemId.empty() || r.itemId == itemId);
  }));
}

std::size_t Server::connectionCount() const { return impl_->accepted.load(); }

void Server::clearConnectionCount() { impl_->accepted = 0; }

void Server::closeIdleConnections() { impl_->shutDownConnections(SHUT_RD); }

void Server::setObserver(std::function<void(const LoggedRequest&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->observer = std::move(observer);
}

void Server::setPageChanger(std::function<void(PageKind, std::string&)> changer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->changer = std::move(changer);
}

const char* kindName(PageKind kind) {
  switch (kind) {
    case PageKind::Any: return "any";
    case PageKind::Index: return "index";
    case PageKind::ShopSearch: return "search";
    case PageKind::ShopHome: return "home";
    case PageKind::Listing: return "listing";
    case PageKind::Item: return "item";
    case PageKind::Description: return "desc";
    case PageKind::ItemInfo: return "info";
    case PageKind::Picture: return "picture";
    case PageKind::Other: return "other";
  }
  return "other";
}

const char* failureName(Failure failure) {
  switch (failure) {
    case Failure::None: return "none";
    case Failure::Close: return "close";
    case Failure::Empty: return "empty";
    case Failure::ServerError: return "500";
    case Failure::Cut: return "cut";
    case Failure::Hang: return "hang";
    case Failure::NotFound: return "404";
    case Failure::Loop: return "loop";
    case Failure::Block: return "block";
    case Failure::Mixed: return "mixed";
    case Failure::Busy: return "busy";
    case Failure::Login: return "login";
    case Failure::Verification: return "verify";
    case Failure::Unfinished: return "unfinished";
    case Failure::Nul: return "nul";
    case Failure::Bare: return "bare";
  }
  return "none";
}

}  // namespace luxi::market
