#include "web/internet.h"

#include <curl/curl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/text.h"
#include "web/address_rule.h"
#include "web/connection_pool.h"
#include "web/cookie_store.h"
#include "web/curl_global.h"
#include "web/url.h"

namespace luxi::web::inet {
namespace {

constexpr int kMaxRedirects = 10;
// A reply whose header block grows beyond this is treated as broken.
constexpr std::size_t kMaxHeaderBlock = std::size_t{1} << 20;
// How long a blocked call sleeps at most before it looks at the closed flags again. Closing a
// request wakes it at once; closing its internet or connection handle is noticed within this.
constexpr int kPollMilliseconds = 200;
// The most a reply's announced length reserves before its body arrives (pages and pictures are
// far smaller; a listing page of 100,000 items grows past it).
constexpr std::size_t kLongestReserve = std::size_t{4} << 20;


bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A Content-Length value: its leading digits; 0 when it has none. Past a terabyte it stops
// growing: no reply here comes near that, and the caller caps it by its own limit.
std::size_t lengthOf(std::string_view value) {
  std::size_t length = 0;
  for (const char c : value) {
    if (c < '0' || c > '9' || length > (std::size_t{1} << 40)) break;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return length;
}

// The lines of a header text, without their line ends; empty lines dropped.
std::vector<std::string> headerLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

std::mutex nameAnswersMutex;
std::shared_ptr<const std::vector<NameAnswer>> nameAnswers;

std::shared_ptr<const std::vector<NameAnswer>> currentNameAnswers() {
  std::lock_guard lock(nameAnswersMutex);
  return nameAnswers;
}

bool literalAddress(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// The address `address` as a socket address (port 0); nothing when it is no address.
std::optional<sockaddr_storage> socketAddress(const std::string& address) {
  sockaddr_storage out{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    return out;
  }
  if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    return out;
  }
  return std::nullopt;
}

struct Object {
  explicit Object(std::shared_ptr<Object> parentObject) : parent(std::move(parentObject)) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Interrupts a call blocked on this object so that it notices the closed flag.
  virtual void wake() {}

  bool closed() const {
    for (const Object* o = this; o; o = o->parent.get())
      if (o->closedFlag.load()) return true;
    return false;
  }

  std::atomic<bool> closedFlag{false};
  const std::shared_ptr<Object> parent;
};

struct Session final : Object {
  Session() : Object(nullptr) {}
  std::string agent;
  std::string httpProxy;   // for http URLs; empty: direct
  std::string httpsProxy;  // for https URLs
};

struct Connection final : Object {
  explicit Connection(std::shared_ptr<Session> s) : Object(s), session(std::move(s)) {}
  std::shared_ptr<Session> session;
  std::string host;
  int port = 80;
  std::optional<std::string> userName;
  std::optional<std::string> password;
};

class Request final : public Object {
 public:
  Request(std::shared_ptr<Connection> c, std::string method, std::string objectPath, bool http10,
          unsigned flags)
      : Object(c),
        connection_(std::move(c)),
        method_(std::move(method)),
        objectPath_(std::move(objectPath)),
        rule_((flags & kFlagMarketplacePage) ? AddressRule::marketplacePage
              : (flags & kFlagPicture)       ? AddressRule::picture
                                             : AddressRule::none),
        http10_(http10),
        cookiesEnabled_((flags & kFlagNoCookies) == 0),
        poolKey_(poolKeyOf(*connection_)),
        channel_(pool::take(poolKey_)),
        multi_(channel_ ? channel_->multi : nullptr),
        easy_(channel_ ? channel_->easy : nullptr) {}

  ~Request() override {
    if (channel_ && inMulti_) curl_multi_remove_handle(multi_, easy_);
    // Only a transfer that ended whole leaves its connection fit for the next request; any other
    // (cut, failed, aborted by a close) takes its connections with it.
    if (channel_ && transferDone_ && result_ == CURLE_OK) pool::giveBack(poolKey_, std::move(channel_));
    channel_.reset();
    curl_slist_free_all(hopHeaders_);
    curl_slist_free_all(connectToList_);
  }

  bool usable() const { return channel_ != nullptr; }
  bool refusedAddress() const { return refusedAddress_; }
  bool hostUnknown() const { return hostUnknown_; }

  // Only a wait in progress needs waking: a request closed after its reply was read (every
  // fetch's end) costs no write to the transfer's wake-up socket.
  void wake() override {
    if (polling_.load()) curl_multi_wakeup(multi_);
  }

  bool addHeaders(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (closed() || started_) return false;
    for (auto& line : headerLines(text)) addedHeaders_.push_back(std::move(line));
    return true;
  }

  bool send(std::string_view headers, std::string_view body) {
    std::lock_guard lock(mutex_);
    if (closed() || started_) return false;
    started_ = true;
    customHeaders_ = addedHeaders_;
    for (auto& line : headerLines(headers)) customHeaders_.push_back(std::move(line));
    const Connection& c = *connection_;
    std::string raw = "http://" + c.host;
    if (c.port != 0 && c.port != 80) raw += ":" + std::to_string(c.port);
    raw += objectPath_;
    const auto target = Url::parse(raw);
    if (!target || !addressAllowed(rule_, *target)) return false;
    originHost_ = target->host();
    originPort_ = target->port();
    hopMethod_ = method_;
    body_ = std::string(body);
    sendBody_ = !body_.empty();
    if (!startHop(*target)) return false;
    if (!pump([this] { return headersDone_; })) return false;
    return headersDone_;
  }

  bool read(char* buffer, std::size_t size, std::size_t* bytesRead) {
    std::lock_guard lock(mutex_);
    *bytesRead = 0;
    if (!started_ || size == 0) return false;
    if (!pump([this] { return pendingPos_ < pending_.size(); })) return false;
    if (pendingPos_ < pending_.size()) {
      const std::size_t n = std::min(size, pending_.size() - pendingPos_);
      pending_.copy(buffer, n, pendingPos_);
      pendingPos_ += n;
      if (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
      }
      *bytesRead = n;
      return true;
    }
    return transferDone_ && result_ == CURLE_OK;
  }

  std::size_t announcedLength() {
    std::lock_guard lock(mutex_);
    return headersDone_ ? finalLength_ : 0;
  }

  bool queryHeaders(char* buffer, std::size_t* length) {
    std::lock_guard lock(mutex_);
    if (!headersDone_) return false;
    if (*length < finalHeaders_.size() + 1) {
      *length = finalHeaders_.size() + 1;
      return false;
    }
    finalHeaders_.copy(buffer, finalHeaders_.size());
    buffer[finalHeaders_.size()] = '\0';
    *length = finalHeaders_.size();
    return true;
  }

 private:
  // Runs the transfer until `until()` holds or the transfer has ended. False when the handle (or
  // one above it) was closed meanwhile.
  template <class Until>
  bool pump(Until until) {
    for (;;) {
      if (closed()) return false;
      if (until() || transferDone_) return true;
      int running = 0;
      curl_multi_perform(multi_, &running);
      bool hopDone = false;
      CURLcode hopResult = CURLE_OK;
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg == CURLMSG_DONE) {
          hopDone = true;
          hopResult = m->data.result;
        }
      }
      if (closed()) return false;
      if (redirectPending_) {
        curl_multi_remove_handle(multi_, easy_);
        inMulti_ = false;
        if (!startHop(*redirectTarget_)) {
          transferDone_ = true;
          result_ = CURLE_FAILED_INIT;
        }
        continue;
      }
      if (hopDone) {
        transferDone_ = true;
        result_ = hopResult;
        if (hopResult == CURLE_COULDNT_RESOLVE_HOST) hostUnknown_ = true;
        continue;
      }
      if (until()) return true;
      // Told before the closed flag is looked at again: a close either sees the wait and wakes
      // it, or is seen here first.
      polling_.store(true);
      if (!closed()) curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
      polling_.store(false);
    }
  }

  // Takes its own copy of the target: a redirect's target lives in redirectTarget_, which the hop
  // clears.
  bool startHop(const Url target) {
    hopUrl_ = target.text();
    block_.clear();
    status_ = 0;
    location_.clear();
    announcedLength_ = 0;
    redirectPending_ = false;
    redirectTarget_.reset();

    curl_easy_reset(easy_);
    const Session& session = *connection_->session;
    // The test seam: a name it does not answer is unknown, and no resolver is asked.
    answered_.reset();
    const auto answers = currentNameAnswers();
    const std::string hostPort = target.host() + ":" + std::to_string(target.port());
    const auto it = answers ? std::find_if(answers->begin(), answers->end(),
                                           [&](const NameAnswer& a) { return a.hostPort == hostPort; })
                            : std::vector<NameAnswer>::const_iterator{};
    if (answers && (it != answers->end() || !literalAddress(target.host()))) {
      answered_ = it == answers->end() ? std::nullopt : socketAddress(it->address);
      if (!answered_) {
        hostUnknown_ = true;
        return false;
      }
      connectTo_ = target.addressHost() + ":" + std::to_string(target.port()) + ":127.0.0.1:" +
                   std::to_string(it->loopbackPort);
      curl_slist_free_all(connectToList_);
      connectToList_ = curl_slist_append(nullptr, connectTo_.c_str());
      if (!connectToList_) return false;
      curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectToList_);
    }
    curl_easy_setopt(easy_, CURLOPT_URL, hopUrl_.c_str());
    curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION,
                     http10_ ? long{CURL_HTTP_VERSION_1_0} : long{CURL_HTTP_VERSION_1_1});
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, session.agent.c_str());
    const std::string& proxy = target.scheme() == "https" ? session.httpsProxy : session.httpProxy;
    curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str());  // "" also turns the environment's off
    originHop_ = target.host() == originHost_ && target.port() == originPort_;
    if (originHop_) {
      const Connection& c = *connection_;
      if (c.userName) curl_easy_setopt(easy_, CURLOPT_USERNAME, c.userName->c_str());
      if (c.password) curl_easy_setopt(easy_, CURLOPT_PASSWORD, c.password->c_str());
      if (c.userName || c.password) curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Request::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Request::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Request::onOpenSocket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &Request::onSocketOptions);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Request::onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);

    if (hopMethod_.empty()) {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else {
      if (sendBody_) {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
      }
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, hopMethod_.c_str());
      if (text::equalsIgnoringCase(hopMethod_, "HEAD")) curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    }

    curl_slist_free_all(hopHeaders_);
    hopHeaders_ = nullptr;
    std::vector<std::string> lines = customHeaders_;
    if (cookiesEnabled_) {
      if (const std::string stored = cookies::headerValueFor(hopUrl_); !stored.empty()) {
        auto given = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return startsWithIgnoringCase(l, "Cookie:"); });
        if (given != lines.end()) *given += "; " + stored;
        else lines.push_back("Cookie: " + stored);
      }
    }
    lines.emplace_back("Expect:");  // no 100-continue round trip for larger bodies
    for (const std::string& line : lines) {
      curl_slist* next = curl_slist_append(hopHeaders_, line.c_str());
      if (!next) return false;
      hopHeaders_ = next;
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, hopHeaders_);

    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return false;
    inMulti_ = true;
    return true;
  }

  // libcurl's callbacks: nothing may be thrown through libcurl's own frames. Out of memory on the
  // way ends the transfer as failed (a count other than the one given).
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    try {
      return takeHeaderLine(data, size, count, user);
    } catch (...) {
      return 0;
    }
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    try {
      return takeBody(data, size, count, user);
    } catch (...) {
      return 0;
    }
  }

  // One reply header line. Every reply of the exchange passes here: redirects, 1xx, auth retries.
  static std::size_t takeHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto& r = *static_cast<Request*>(user);
    const std::size_t total = size * count;
    if (r.closed()) return 0;
    std::string_view line(data, total);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      r.block_.clear();
      r.location_.clear();
      r.announcedLength_ = 0;
      r.status_ = 0;
      const auto space = line.find(' ');
      if (space != std::string_view::npos && line.size() >= space + 4) {
        for (std::size_t i = space + 1; i < space + 4; ++i) {
          const char c = line[i];
          if (c < '0' || c > '9') break;
          r.status_ = r.status_ * 10 + (c - '0');
        }
      }
    }
    r.block_.append(line);
    r.block_ += "\r\n";
    if (r.block_.size() > kMaxHeaderBlock) return 0;
    if (line.empty()) {
      r.endOfHeaders();
      return total;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return total;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (text::equalsIgnoringCase(name, "Set-Cookie")) {
      if (r.cookiesEnabled_) cookies::store(r.hopUrl_, value);
    } else if (text::equalsIgnoringCase(name, "Location")) {
      r.location_ = std::string(value);
    } else if (text::equalsIgnoringCase(name, "Content-Length")) {
      r.announcedLength_ = lengthOf(value);
    }
    return total;
  }

  void endOfHeaders() {
    if (cookiesEnabled_) cookies::saveSoon();
    if (status_ >= 100 && status_ < 200) return;  // the real reply follows
    const bool redirect = status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308;
    if (redirect && !location_.empty() && redirects_ < kMaxRedirects) {
      const auto hop = Url::parse(hopUrl_);
      auto target = hop ? Url::parse(location_, &*hop) : std::nullopt;
      // Only web addresses are followed: a redirect must never reach files or other schemes, nor
      // leave the hosts the request's address rule keeps it to.
      const bool web = target && target->isWeb();
      const bool allowed = web && addressAllowed(rule_, *target);
      if (web && !allowed) refusedAddress_ = true;
      if (allowed) {
        ++redirects_;
        if (status_ == 303 || ((status_ == 301 || status_ == 302) && text::equalsIgnoringCase(hopMethod_, "POST"))) {
          hopMethod_.clear();
          sendBody_ = false;
        }
        redirectTarget_ = std::move(target);
        redirectPending_ = true;
        return;
      }
    }
    // Otherwise this is the reply (a redirect that is not followed is a reply too).
    finalHeaders_ = block_;
    finalLength_ = announcedLength_;
    headersDone_ = true;
    // Room for the announced body at once: libcurl often hands over a whole page before the
    // reader takes any of it, and growing by doubling copies it again and again. The server's word
    // is trusted only up to kLongestReserve; a longer body grows as it arrives.
    pending_.reserve(std::min(finalLength_, kLongestReserve));
  }

  static std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& r = *static_cast<Request*>(user);
    const std::size_t total = size * count;
    if (r.closed()) return 0;
    if (r.redirectPending_) return total;  // the body of a redirect is not the reply
    r.pending_.append(data, total);
    return total;
  }

  static curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) noexcept {
    try {
      return openSocket(user, purpose, address);
    } catch (...) {
      return CURL_SOCKET_BAD;
    }
  }

  // The address a host name resolved to, checked before the connection is made: a name of the
  // page's choosing may resolve to the seller's own machine or network. Through a proxy the
  // connection goes to the proxy the user set up, and the proxy resolves.
  static curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& r = *static_cast<Request*>(user);
    const Session& s = *r.connection_->session;
    const bool proxied = !s.httpProxy.empty() || !s.httpsProxy.empty();
    // Under the test seam the connection goes to loopback; the rule judges the address the seam
    // answered for the name.
    const sockaddr* judged = r.answered_ ? reinterpret_cast<const sockaddr*>(&*r.answered_) : &address->addr;
    if (!proxied && !connectionAllowed(r.rule_, r.hopUrl_, judged)) {
      r.refusedAddress_ = true;
      return CURL_SOCKET_BAD;
    }
    // A spare connection to this very address, opened ahead, serves instead of a new connect.
    if (!proxied && r.originHop_) {
      const int spare = pool::takeSpare(&address->addr);
      pool::connecting(r.poolKey_, &address->addr, address->addrlen);
      if (spare >= 0) return r.spareSocket_ = spare;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  // Once: a later socket may get the spare's number after it was closed.
  static int onSocketOptions(void* user, curl_socket_t socket, curlsocktype) {
    auto& r = *static_cast<Request*>(user);
    if (socket != r.spareSocket_) return CURL_SOCKOPT_OK;
    r.spareSocket_ = CURL_SOCKET_BAD;
    return CURL_SOCKOPT_ALREADY_CONNECTED;
  }

  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Request*>(user)->closed() ? 1 : 0;
  }

  // Requests to the same server through the same proxy share kept connections.
  static std::string poolKeyOf(const Connection& c) { return pool::keyOf(c.host, c.port, c.session->httpProxy); }

  std::mutex mutex_;  // one call at a time; close() does not take it
  const std::shared_ptr<Connection> connection_;
  const std::string method_;
  const std::string objectPath_;
  const AddressRule rule_;
  // The rule refused where the request would have gone; read by the caller once the request ended.
  std::atomic<bool> refusedAddress_{false};
  // The hop's host name was not known (the resolver, or the test seam, had no address for it).
  std::atomic<bool> hostUnknown_{false};
  std::optional<sockaddr_storage> answered_;  // the seam's answer for the hop's name
  bool originHop_ = false;                     // the hop goes to the first hop's host and port
  curl_socket_t spareSocket_ = CURL_SOCKET_BAD;  // a spare handed to libcurl, already connected
  std::string connectTo_;
  curl_slist* connectToList_ = nullptr;
  const bool http10_;
  const bool cookiesEnabled_;
  const std::string poolKey_;
  std::unique_ptr<pool::Channel> channel_;
  CURLM* const multi_;
  CURL* const easy_;
  bool inMulti_ = false;
  curl_slist* hopHeaders_ = nullptr;
  std::vector<std::string> addedHeaders_;
  std::vector<std::string> customHeaders_;

  bool started_ = false;
  std::string originHost_;
  long originPort_ = 0;
  std::string hopUrl_;
  std::string hopMethod_;
  std::string body_;
  bool sendBody_ = false;
  int redirects_ = 0;

  // The reply being received.
  std::string block_;
  int status_ = 0;
  std::string location_;
  std::size_t announcedLength_ = 0;  // its Content-Length; 0 when it gives none
  bool redirectPending_ = false;
  std::optional<Url> redirectTarget_;

  bool headersDone_ = false;
  std::string finalHeaders_;
  std::size_t finalLength_ = 0;
  std::string pending_;  // body bytes received and not yet read
  std::size_t pendingPos_ = 0;
  bool transferDone_ = false;
  CURLcode result_ = CURLE_OK;
  std::atomic<bool> polling_{false};  // a pump waits in curl_multi_poll
};

// Handle values map to objects. Values count up and are not reused, so a late close from an
// abandoned worker can never hit somebody else's handle.
class HandleTable {
 public:
  Handle add(std::shared_ptr<Object> object) {
    std::lock_guard lock(mutex_);
    Handle h = 0;
    do {
      h = next_++;
      if (next_ > 0x7FFFFFFFu) next_ = 1;
    } while (objects_.count(h) != 0);
    objects_.emplace(h, std::move(object));
    return h;
  }

  template <class T>
  std::shared_ptr<T> find(Handle h) {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(h);
    return it == objects_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  std::shared_ptr<Object> remove(Handle h) {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(h);
    if (it == objects_.end()) return nullptr;
    auto object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return objects_.size();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<Handle, std::shared_ptr<Object>> objects_;
  Handle next_ = 1;
};

// Never destroyed: abandoned workers may still close handles while the process ends.
HandleTable& handles() {
  static auto* table = new HandleTable;
  return *table;
}

std::string proxyUrl(std::string_view proxy) {
  proxy = trimmed(proxy);
  if (proxy.empty() || proxy.find("://") != std::string_view::npos) return std::string(proxy);
  return "http://" + std::string(proxy);
}

}  // namespace

Handle internetOpen(std::string_view agent, Access access, const std::optional<std::string>& proxyList) {
  detail::initCurl();
  auto session = std::make_shared<Session>();
  session->agent = std::string(agent);
  if (access == Access::proxy && proxyList) {
    // "http=host:port https=host:port", or one "host:port" for both.
    std::string_view list = *proxyList;
    while (!list.empty()) {
      const auto end = list.find_first_of(" ;");
      const std::string_view item = list.substr(0, end);
      list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
      if (item.empty()) continue;
      if (startsWithIgnoringCase(item, "http=")) {
        session->httpProxy = proxyUrl(item.substr(5));
      } else if (startsWithIgnoringCase(item, "https=")) {
        session->httpsProxy = proxyUrl(item.substr(6));
      } else if (item.find('=') == std::string_view::npos) {
        session->httpProxy = session->httpsProxy = proxyUrl(item);
      }
    }
  }
  return handles().add(std::move(session));
}

Handle internetConnect(Handle internet, const std::string& host, int port,
                       const std::optional<std::string>& userName,
                       const std::optional<std::string>& password) {
  auto session = handles().find<Session>(internet);
  if (!session || session->closed() || host.empty() || port < 0 || port > 65535) return 0;
  auto connection = std::make_shared<Connection>(std::move(session));
  connection->host = host;
  connection->port = port;
  connection->userName = userName;
  connection->password = password;
  return handles().add(std::move(connection));
}

Handle httpOpenRequest(Handle connection, const std::optional<std::string>& method,
                       const std::string& objectPath, const std::string& version, unsigned flags) {
  auto c = handles().find<Connection>(connection);
  if (!c || c->closed()) return 0;
  std::string path = objectPath.empty() ? "/" : objectPath;
  if (path.front() != '/') path.insert(0, "/");
  auto request = std::make_shared<Request>(std::move(c), method.value_or(std::string()), std::move(path),
                                           version == "HTTP/1.0", flags);
  if (!request->usable()) return 0;
  return handles().add(std::move(request));
}

bool httpAddRequestHeaders(Handle request, std::string_view headers) {
  auto r = handles().find<Request>(request);
  return r && r->addHeaders(headers);
}

bool httpSendRequest(Handle request, std::string_view headers, std::string_view body) {
  auto r = handles().find<Request>(request);
  return r && r->send(headers, body);
}

bool internetReadFile(Handle request, char* buffer, std::size_t size, std::size_t* bytesRead) {
  *bytesRead = 0;
  auto r = handles().find<Request>(request);
  return r && r->read(buffer, size, bytesRead);
}

bool httpQueryRawHeaders(Handle request, char* buffer, std::size_t* length) {
  auto r = handles().find<Request>(request);
  return r && r->queryHeaders(buffer, length);
}

std::size_t httpQueryContentLength(Handle request) {
  auto r = handles().find<Request>(request);
  return r ? r->announcedLength() : 0;
}

bool httpRequestRefusedAddress(Handle request) {
  auto r = handles().find<Request>(request);
  return r && r->refusedAddress();
}

bool httpRequestHostUnknown(Handle request) {
  auto r = handles().find<Request>(request);
  return r && r->hostUnknown();
}

void setNameAnswers(std::optional<std::vector<NameAnswer>> answers) {
  auto next = answers ? std::make_shared<const std::vector<NameAnswer>>(std::move(*answers)) : nullptr;
  std::lock_guard lock(nameAnswersMutex);
  nameAnswers = std::move(next);
}

bool internetSetCookie(const std::string& url, const std::string& name, const std::string& data) {
  const bool stored = cookies::store(url, name.empty() ? data : name + "=" + data);
  cookies::saveSoon();
  return stored;
}

bool internetCloseHandle(Handle handle) {
  auto object = handles().remove(handle);
  if (!object) return false;
  object->closedFlag.store(true);
  object->wake();
  return true;  // the object goes when its last user lets go of it
}

std::size_t openHandleCount() { return handles().size(); }

}  // namespace luxi::web::inet
