#include "web/cookie_store.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpsl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "runtime/release.h"
#include "runtime/user_folders.h"
#include "text/text.h"
#include "web/curl_global.h"
#include "web/marketplace.h"
#include "web/url.h"

namespace luxi::web {
namespace {

namespace fs = std::filesystem;

// Limits against a server that sets cookies without end: a flood from one page evicts the flood's
// own older cookies, not the store.
constexpr std::size_t kMaxCookieBytes = 4096;  // name and value together
constexpr std::size_t kMaxPerDomain = 50;
constexpr std::size_t kMaxCookies = 3000;
// The longest Cookie header one request sends. Servers refuse a request whose header line passes
// 8 KB (431, or 400 "Request Header Or Cookie Too Large"); the name, ": " and CR LF fit beside it.
constexpr std::size_t kMaxHeaderBytes = 8000;
// The longest line of the file a cookie of the size above can take: the cookie, its domain and
// path (each at most a few hundred bytes in practice) and the other fields.
constexpr std::size_t kMaxLineBytes = kMaxCookieBytes + 4096;
// How long a write that replies ask for waits for more changes: a crawl whose every page sets a
// lasting cookie writes the file a few times a second, not once a page.
constexpr auto kSaveDelay = std::chrono::milliseconds(300);

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, no leading dot
  std::string path;
  bool hostOnly = true;
  bool secure = false;
  bool httpOnly = false;
  std::int64_t expires = 0;  // seconds since the epoch; 0: a session cookie
  std::uint64_t created = 0;  // order of creation, for the sending order
  std::uint64_t lastSet = 0;  // order of the latest reply that set it, for eviction

  bool lasting() const { return expires != 0; }
};

struct UrlParts {
  std::string scheme;
  std::string host;  // lower case
  std::string path;
  bool hostIsAddress = false;
};


std::string_view trimmed(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool hasControlBytes(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

bool isAddress(std::string host) {
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Cookies are HTTP's: an http or https address, its host as an address writes it (an IPv6
// address in brackets) and its path as the request asks for it.
std::optional<UrlParts> parseUrl(const std::string& url) {
  const auto u = Url::parse(url);
  if (!u || (u->scheme() != "http" && u->scheme() != "https")) return std::nullopt;
  UrlParts parts{u->scheme(), u->addressHost(), u->path(), false};
  parts.hostIsAddress = isAddress(parts.host);
  if (parts.path.front() != '/') parts.path = "/";
  return parts;
}

bool domainMatches(const Cookie& c, const UrlParts& u) {
  if (c.hostOnly || u.hostIsAddress) return u.host == c.domain;
  if (u.host == c.domain) return true;
  return u.host.size() > c.domain.size() &&
         u.host.compare(u.host.size() - c.domain.size(), c.domain.size(), c.domain) == 0 &&
         u.host[u.host.size() - c.domain.size() - 1] == '.';
}

bool pathMatches(std::string_view cookiePath, std::string_view requestPath) {
  if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

std::string defaultPath(std::string_view requestPath) {
  const auto slash = requestPath.rfind('/');
  if (requestPath.empty() || requestPath.front() != '/' || slash == 0 || slash == std::string_view::npos)
    return "/";
  return std::string(requestPath.substr(0, slash));
}

std::optional<std::int64_t> parseSeconds(std::string_view s) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range)
    return (!s.empty() && s.front() == '-') ? INT64_MIN / 2 : INT64_MAX / 2;
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A Domain attribute the host may use: its own name or a parent below a public suffix. A cookie
// for "com.cn" or "github.io" would otherwise go to every site under it.
bool domainAcceptable(const std::string& host, const std::string& domain) {
  static const psl_ctx_t* const suffixes = psl_latest(nullptr);  // never freed: workers may ask at exit
  if (!suffixes) return domain.find('.') != std::string::npos;  // no list: at least no bare top level
  return psl_is_cookie_domain_acceptable(suffixes, host.c_str(), domain.c_str()) != 0;
}

// Reads one Set-Cookie value received from `u`. An expired result asks for deletion.
std::optional<Cookie> parseSetCookie(std::string_view line, const UrlParts& u) {
  std::string_view pair = line.substr(0, line.find(';'));
  const auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  Cookie c;
  c.name = std::string(trimmed(pair.substr(0, eq)));
  c.value = std::string(trimmed(pair.substr(eq + 1)));
  if (c.name.empty() || hasControlBytes(c.name) || hasControlBytes(c.value) ||
      c.name.size() + c.value.size() > kMaxCookieBytes)
    return std::nullopt;

  std::optional<std::int64_t> maxAge;
  std::optional<std::int64_t> expires;
  std::string domainAttribute;
  std::string pathAttribute;
  std::string_view rest = line.size() > pair.size() ? line.substr(pair.size() + 1) : std::string_view{};
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    std::string_view attribute = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    const auto aeq = attribute.find('=');
    const std::string_view key = trimmed(attribute.substr(0, aeq));
    const std::string_view value =
        aeq == std::string_view::npos ? std::string_view{} : trimmed(attribute.substr(aeq + 1));
    if (text::equalsIgnoringCase(key, "max-age")) {
      if (auto seconds = parseSeconds(value)) maxAge = seconds;
    } else if (text::equalsIgnoringCase(key, "expires")) {
      const std::string date(value);
      const auto t = static_cast<std::int64_t>(curl_getdate(date.c_str(), nullptr));
      if (t != -1) expires = t;
    } else if (text::equalsIgnoringCase(key, "domain")) {
      std::string_view d = value;
      while (!d.empty() && d.front() == '.') d.remove_prefix(1);
      domainAttribute = text::toLower(d);
    } else if (text::equalsIgnoringCase(key, "path")) {
      pathAttribute = std::string(value);
    } else if (text::equalsIgnoringCase(key, "secure")) {
      c.secure = true;
    } else if (text::equalsIgnoringCase(key, "httponly")) {
      c.httpOnly = true;
    }
  }

  if (domainAttribute.empty() || domainAttribute == u.host) {
    c.domain = u.host;
    c.hostOnly = domainAttribute.empty();
    if (domainAttribute == u.host && u.hostIsAddress) c.hostOnly = true;
  } else {
    // A domain cookie must cover the host that set it, never an address, never a public suffix.
    c.domain = domainAttribute;
    c.hostOnly = false;
    if (u.hostIsAddress || !domainMatches(c, u) || !domainAcceptable(u.host, domainAttribute))
      return std::nullopt;
  }
  if (c.domain.empty()) return std::nullopt;
  c.path = (!pathAttribute.empty() && pathAttribute.front() == '/') ? pathAttribute : defaultPath(u.path);
  if (hasControlBytes(c.path) || hasControlBytes(c.domain)) return std::nullopt;

  const std::int64_t t = now();
  if (maxAge) {
    c.expires = *maxAge <= 0 ? 1 : t + std::min<std::int64_t>(*maxAge, std::int64_t{1} << 40);
  } else if (expires) {
    c.expires = *expires <= 0 ? 1 : *expires;
  }
  return c;
}

const std::string& userName() {
  static const std::string name = [] {
    std::string login = runtime::loginName();
    return login.empty() ? std::string("user") : login;
  }();
  return name;
}

std::string sourceUrlOf(const Cookie& c) { return "Cookie:" + userName() + "@" + c.domain + c.path; }

// One line per lasting cookie, in creation order:
// domain TAB hostOnly TAB path TAB secure TAB httpOnly TAB expires TAB name TAB value
constexpr std::string_view kFileHeader = "# Luxi cookie store\n";

std::string serialize(const std::vector<Cookie>& cookies, std::int64_t t) {
  std::string out(kFileHeader);
  for (const Cookie& c : cookies) {
    if (!c.lasting() || c.expires <= t) continue;
    out += c.domain + '\t' + (c.hostOnly ? "1" : "0") + '\t' + c.path + '\t' + (c.secure ? "1" : "0") +
           '\t' + (c.httpOnly ? "1" : "0") + '\t' + std::to_string(c.expires) + '\t' + c.name + '\t' +
           c.value + '\n';
  }
  return out;
}

std::optional<Cookie> parseLine(std::string_view line) {
  std::vector<std::string_view> fields;
  while (fields.size() < 7) {
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  Cookie c;
  c.domain = text::toLower(fields[0]);
  c.hostOnly = fields[1] == "1";
  c.path = std::string(fields[2]);
  c.secure = fields[3] == "1";
  c.httpOnly = fields[4] == "1";
  const auto expires = parseSeconds(fields[5]);
  c.name = std::string(fields[6]);
  c.value = std::string(fields[7]);
  if (!expires || *expires <= 0 || c.domain.empty() || c.name.empty() || c.path.empty() ||
      c.path.front() != '/' || hasControlBytes(c.name) || hasControlBytes(c.value) ||
      hasControlBytes(c.domain) || hasControlBytes(c.path) ||
      c.name.size() + c.value.size() > kMaxCookieBytes)
    return std::nullopt;
  c.expires = *expires;
  return c;
}

// Writes the whole file beside itself and renames it over, so a crash never leaves half a store.
bool writeFileAtomically(const fs::path& file, const std::string& contents) {
  std::error_code ec;
  const fs::path dir = file.parent_path();
  if (!dir.empty() && !fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return false;
    fs::permissions(dir, fs::perms::owner_all, ec);
  }
  static std::atomic<unsigned> serial{0};
  const fs::path temp = file.string() + ".tmp" + std::to_string(getpid()) + "." + std::to_string(++serial);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

class Store {
 public:
  std::string headerValueFor(const UrlParts& u) {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    const std::int64_t t = now();
    std::vector<const Cookie*> matches;
    for (const Cookie& c : cookies_) {
      if (c.lasting() && c.expires <= t) continue;
      if (c.secure && u.scheme != "https") continue;
      if (domainMatches(c, u) && pathMatches(c.path, u.path)) matches.push_back(&c);
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Cookie* a, const Cookie* b) {
      return a->path.size() != b->path.size() ? a->path.size() > b->path.size() : a->created < b->created;
    });
    // Under the cap, the marketplace's own cookies (its whole domain's, which carry the session)
    // are taken first, then the others as long as they fit; what is taken goes in the usual order.
    const std::string own = marketplace::cookieDomain();
    std::vector<bool> taken(matches.size(), false);
    std::size_t length = 0;  // of the value, with a separator after every cookie
    for (const bool ownRound : {true, false})
      for (std::size_t i = 0; i < matches.size(); ++i) {
        const Cookie& c = *matches[i];
        if ((c.domain == own) != ownRound) continue;
        const std::size_t size = c.name.size() + 1 + c.value.size() + 2;
        if (length + size > kMaxHeaderBytes + 2) continue;  // a smaller one further on may still fit
        length += size;
        taken[i] = true;
      }
    std::string out;
    for (std::size_t i = 0; i < matches.size(); ++i) {
      if (!taken[i]) continue;
      if (!out.empty()) out += "; ";
      out += matches[i]->name + "=" + matches[i]->value;
    }
    return out;
  }

  bool store(Cookie c) {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    const std::int64_t t = now();
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& o) {
      return o.name == c.name && o.domain == c.domain && o.path == c.path;
    });
    const bool expired = c.lasting() && c.expires <= t;
    if (same != cookies_.end()) {
      if (same->lasting() || c.lasting()) ++generation_;
      if (expired) {
        cookies_.erase(same);
        return true;
      }
      c.created = same->created;  // a replaced cookie keeps its place in the sending order
      c.lastSet = ++serial_;
      *same = std::move(c);
      return true;
    }
    if (expired) return true;
    c.created = c.lastSet = ++serial_;
    if (c.lasting()) ++generation_;
    const std::string domain = c.domain;
    cookies_.push_back(std::move(c));
    evictBeyondLimits(domain);
    return true;
  }

  std::vector<CookieEntry> entries() {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    const std::int64_t t = now();
    std::map<std::pair<std::string, std::string>, std::vector<const Cookie*>> groups;
    for (const Cookie& c : cookies_)
      if (!c.lasting() || c.expires > t) groups[{c.domain, c.path}].push_back(&c);
    std::vector<CookieEntry> out;
    for (const auto& [key, members] : groups) {
      CookieEntry e{sourceUrlOf(*members.front()), key.first, key.second, {}};
      for (const Cookie* c : members) e.cookies.push_back(c->name + "=" + c->value);
      out.push_back(std::move(e));
    }
    return out;
  }

  bool deleteEntry(const std::string& sourceUrl) {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    const auto before = cookies_.size();
    bool lasting = false;
    std::erase_if(cookies_, [&](const Cookie& c) {
      if (sourceUrlOf(c) != sourceUrl) return false;
      lasting = lasting || c.lasting();
      return true;
    });
    if (lasting) ++generation_;
    return cookies_.size() != before;
  }

  void useFile(const fs::path& file) {
    saveIfChanged();  // a write still waiting goes to the file it was meant for
    std::lock_guard lock(mutex_);
    registerExitSave();
    file_ = file;
    loaded_ = true;
    cookies_.clear();
    load();
  }

  fs::path file() {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    return file_;
  }

  // A write on a saver of its own a moment later, which takes in the changes made meanwhile and
  // ends when nothing is left to write.
  void saveSoon() {
    {
      std::lock_guard lock(mutex_);
      if (!loaded_ || generation_ == savedGeneration_ || file_.empty() || saverRunning_) return;
      saverRunning_ = true;
    }
    try {
      std::thread([this] { runSaver(); }).detach();
    } catch (const std::system_error&) {
      {
        std::lock_guard lock(mutex_);
        saverRunning_ = false;
      }
      saveIfChanged();
    }
  }

  void saveIfChanged() {
    std::string text;
    std::uint64_t generation = 0;
    fs::path file;
    {
      std::lock_guard lock(mutex_);
      if (!loaded_ || generation_ == savedGeneration_ || file_.empty()) return;
      generation = generation_;
      file = file_;
      text = serialize(cookies_, now());
    }
    // Writers queue here; one holding an older snapshot than the last written gives way.
    std::lock_guard saving(saveMutex_);
    {
      std::lock_guard lock(mutex_);
      if (generation <= savedGeneration_ || file != file_) return;
    }
    if (!writeFileAtomically(file, text)) return;
    std::lock_guard lock(mutex_);
    if (file == file_) savedGeneration_ = std::max(savedGeneration_, generation);
  }

 private:
  void runSaver() {
    for (;;) {
      std::this_thread::sleep_for(kSaveDelay);
      std::uint64_t tried = 0;
      {
        std::lock_guard lock(mutex_);
        tried = generation_;
      }
      saveIfChanged();
      // Changes after the look above are written by another round; a write that failed is not
      // tried again before exit.
      std::lock_guard lock(mutex_);
      if (generation_ == tried || generation_ == savedGeneration_) {
        saverRunning_ = false;
        return;
      }
    }
  }

  // Under the lock. A write still waiting, or one that failed along the way (disk full, folder
  // missing), is made at exit.
  void registerExitSave() {
    if (exitSaveRegistered_) return;
    exitSaveRegistered_ = true;
    runtime::onRelease([] { cookies::saveIfChanged(); });
  }

  void ensureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    file_ = defaultCookieFile();
    load();
    registerExitSave();
  }

  // Linear in the file, and holding at most twice the store's limit of cookies at any moment: a
  // later line for the same cookie replaces the earlier one, and whenever the cookies read pile up
  // the limits of a running store are applied to them. Lines longer than any cookie the store
  // takes are skipped unread; anything but a regular file (a FIFO, /dev/zero) is not read at all.
  void load() {
    generation_ = savedGeneration_ = 0;
    if (file_.empty()) return;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return;
    }
    const std::int64_t t = now();
    std::unordered_map<std::string, std::size_t> byKey;  // name, domain and path -> index
    const auto keyOf = [](const Cookie& c) { return c.name + '\t' + c.domain + '\t' + c.path; };
    const auto take = [&](std::string_view line) {
      if (line.empty() || line.front() == '#') return;
      auto c = parseLine(line);
      if (!c || c->expires <= t) return;
      c->created = c->lastSet = ++serial_;
      auto [at, added] = byKey.try_emplace(keyOf(*c), cookies_.size());
      if (!added) cookies_[at->second].name.clear();  // replaced: dropped at the next pruning
      at->second = cookies_.size();
      cookies_.push_back(std::move(*c));
      if (cookies_.size() >= 2 * kMaxCookies) {
        pruneLoaded();
        byKey.clear();
        for (std::size_t i = 0; i < cookies_.size(); ++i) byKey.emplace(keyOf(cookies_[i]), i);
      }
    };
    std::string line;
    bool skipping = false;  // within a line past the limit
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::string_view chunk(buffer, static_cast<std::size_t>(n));
      while (!chunk.empty()) {
        const auto newline = chunk.find('\n');
        const std::string_view part = chunk.substr(0, newline);
        if (!skipping) {
          if (line.size() + part.size() > kMaxLineBytes) {
            skipping = true;
            line.clear();
          } else {
            line += part;
          }
        }
        if (newline == std::string_view::npos) break;
        if (!skipping) take(line);
        skipping = false;
        line.clear();
        chunk.remove_prefix(newline + 1);
      }
    }
    ::close(fd);
    if (!skipping) take(line);
    pruneLoaded();
  }

  // Drops the replaced cookies and applies the running store's limits to what loading kept: the
  // newest kMaxPerDomain of each domain, then the newest kMaxCookies of all, in creation order.
  void pruneLoaded() {
    std::unordered_map<std::string, std::size_t> perDomain;
    std::vector<Cookie> kept;
    for (auto it = cookies_.rbegin(); it != cookies_.rend() && kept.size() < kMaxCookies; ++it) {
      if (it->name.empty() || ++perDomain[it->domain] > kMaxPerDomain) continue;
      kept.push_back(std::move(*it));
    }
    std::reverse(kept.begin(), kept.end());
    cookies_ = std::move(kept);
  }

  // Expired cookies go first, then the least recently set: a cookie the marketplace renews on
  // every page outlives a flood that some page set once.
  void evictBeyondLimits(const std::string& domain) {
    const std::int64_t t = now();
    const auto victimWhere = [&](auto&& pred) {
      auto victim = cookies_.end();
      bool victimExpired = false;
      for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
        if (!pred(*it)) continue;
        const bool expired = it->lasting() && it->expires <= t;
        if (victim == cookies_.end() || (expired && !victimExpired) ||
            (expired == victimExpired && it->lastSet < victim->lastSet)) {
          victim = it;
          victimExpired = expired;
        }
      }
      return victim;
    };
    const auto inDomain = [&](const Cookie& c) { return c.domain == domain; };
    while (static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), inDomain)) > kMaxPerDomain) {
      const auto victim = victimWhere(inDomain);
      if (victim->lasting()) ++generation_;
      cookies_.erase(victim);
    }
    while (cookies_.size() > kMaxCookies) {
      const auto victim = victimWhere([](const Cookie&) { return true; });
      if (victim->lasting()) ++generation_;
      cookies_.erase(victim);
    }
  }

  std::mutex mutex_;
  std::mutex saveMutex_;
  bool loaded_ = false;
  bool saverRunning_ = false;
  bool exitSaveRegistered_ = false;
  fs::path file_;
  std::vector<Cookie> cookies_;
  std::uint64_t serial_ = 0;
  std::uint64_t generation_ = 0;       // counts changes to lasting cookies
  std::uint64_t savedGeneration_ = 0;  // the change last written to the file
};

// Never destroyed: fetch workers may still use it while the process ends.
Store& theStore() {
  static Store* store = new Store;
  return *store;
}

}  // namespace

std::vector<CookieEntry> listCookieEntries() { return theStore().entries(); }

bool deleteCookieEntry(const std::string& sourceUrl) {
  const bool deleted = theStore().deleteEntry(sourceUrl);
  theStore().saveSoon();
  return deleted;
}

void useCookieFile(const std::filesystem::path& file) { theStore().useFile(file); }

std::filesystem::path cookieFile() { return theStore().file(); }

std::filesystem::path defaultCookieFile() {
  if (const char* file = std::getenv("LUXI_COOKIE_FILE"); file && *file) return file;
  const std::filesystem::path folder = runtime::dataFolder();
  if (folder.empty()) return {};
  return folder / "cookies.txt";
}

namespace cookies {

std::string headerValueFor(const std::string& url) {
  const auto u = parseUrl(url);
  return u ? theStore().headerValueFor(*u) : std::string();
}

bool store(const std::string& url, std::string_view setCookie) {
  const auto u = parseUrl(url);
  if (!u || u->host.empty()) return false;
  auto c = parseSetCookie(setCookie, *u);
  return c && theStore().store(std::move(*c));
}

void saveIfChanged() { theStore().saveIfChanged(); }

void saveSoon() { theStore().saveSoon(); }

}  // namespace cookies
}  // namespace luxi::web
