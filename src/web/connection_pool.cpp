#include "web/connection_pool.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/release.h"
#include "web/curl_global.h"

namespace luxi::web::pool {
namespace {

using Clock = std::chrono::steady_clock;

struct Idle {
  std::string key;
  std::unique_ptr<Channel> channel;
  Clock::time_point since;
};

class Pool {
 public:
  std::unique_ptr<Channel> take(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      // The most recently used first: it is the least likely to have been closed by the server.
      for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        if (it->key != key) continue;
        auto channel = std::move(it->channel);
        idle_.erase(std::next(it).base());
        return channel;
      }
    }
    auto channel = std::make_unique<Channel>();
    if (!channel->multi || !channel->easy) return nullptr;
    return channel;
  }

  void giveBack(const std::string& key, std::unique_ptr<Channel> channel) {
    std::vector<std::unique_ptr<Channel>> closing;  // closed outside the lock
    {
      std::lock_guard lock(mutex_);
      idle_.push_back({key, std::move(channel), Clock::now()});
      std::size_t sameHost = 0;
      for (const Idle& i : idle_) sameHost += i.key == key ? 1 : 0;
      for (auto it = idle_.begin(); it != idle_.end() && sameHost > kMaxIdlePerHost;) {
        if (it->key != key) {
          ++it;
          continue;
        }
        closing.push_back(std::move(it->channel));
        it = idle_.erase(it);
        --sameHost;
      }
      while (idle_.size() > kMaxIdle) {
        closing.push_back(std::move(idle_.front().channel));
        idle_.pop_front();
      }
      if (!reaping_ && !idle_.empty()) {
        reaping_ = true;
        startReaper();
      }
    }
    // The reaper is not woken: the channel given back is due last, and the reaper already waits
    // for the one due first (or for a channel since taken, and then looks again).
  }

  void closeIdle() {
    std::deque<Idle> closing;
    {
      std::lock_guard lock(mutex_);
      closing.swap(idle_);
    }
    wake_.notify_one();
  }

  std::size_t idleCount() {
    std::lock_guard lock(mutex_);
    return idle_.size();
  }

  void setIdleLimit(std::chrono::milliseconds limit) {
    {
      std::lock_guard lock(mutex_);
      idleLimit_ = limit;
    }
    wake_.notify_one();
  }

 private:
  // Closes channels idle past the limit; runs while any is idle and then ends by itself.
  void startReaper() {
    try {
      std::thread([this] { reap(); }).detach();
    } catch (...) {
      reaping_ = false;  // no thread: idle channels still go at the bounds and at exit
    }
  }

  void reap() {
    std::unique_lock lock(mutex_);
    while (!idle_.empty()) {
      const auto due = idle_.front().since + idleLimit_;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      std::vector<std::unique_ptr<Channel>> closing;
      while (!idle_.empty() && idle_.front().since + idleLimit_ <= Clock::now()) {
        closing.push_back(std::move(idle_.front().channel));
        idle_.pop_front();
      }
      lock.unlock();
      closing.clear();
      lock.lock();
    }
    reaping_ = false;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Idle> idle_;  // longest idle first
  bool reaping_ = false;
  std::chrono::milliseconds idleLimit_{std::chrono::seconds(kIdleSeconds)};
};

struct Address {
  sockaddr_storage bytes{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&bytes); }
};

Address addressOf(const sockaddr* a, socklen_t length) {
  Address out;
  out.length = std::min<socklen_t>(length, sizeof out.bytes);
  std::memcpy(&out.bytes, a, out.length);
  return out;
}

// Family, port and address; the padding of a sockaddr is not compared.
bool sameAddress(const sockaddr* a, const sockaddr* b) {
  if (a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET) {
    const auto* x = reinterpret_cast<const sockaddr_in*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in*>(b);
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (a->sa_family == AF_INET6) {
    const auto* x = reinterpret_cast<const sockaddr_in6*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in6*>(b);
    return x->sin6_port == y->sin6_port && x->sin6_scope_id == y->sin6_scope_id &&
           std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
  }
  return false;
}

// How long a request waits for a spare's handshake that is still under way: it began before the
// request's own would, so it ends first unless it is lost.
constexpr int kSpareWaitMs = 1000;

// Whether the spare's handshake ended well and the server has not closed it (or sent anything)
// since.
bool fitForUse(int fd) {
  pollfd p{fd, POLLOUT | POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, kSpareWaitMs) != 1) return false;
  if (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return (p.revents & POLLOUT) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

class Spares {
 public:
  void open(const std::string& key) {
    std::lock_guard lock(mutex_);
    dropExpired();
    if (hasSpare(key)) return;
    const auto known = lastAddress_.find(key);
    if (known == lastAddress_.end())
      wanted_.insert(key);
    else
      connect(key, known->second);
  }

  // Called from inside libcurl, which nothing may be thrown through: out of memory, the address
  // is not noted and no spare opens.
  void connecting(const std::string& key, const sockaddr* address, socklen_t length) noexcept {
    try {
      std::lock_guard lock(mutex_);
      const Address a = addressOf(address, length);
      lastAddress_[key] = a;
      if (wanted_.erase(key) > 0 && !hasSpare(key)) connect(key, a);
    } catch (...) {
    }
  }

  int take(const sockaddr* address) {
    int fd = -1;
    {
      std::lock_guard lock(mutex_);
      dropExpired();
      const auto it = std::find_if(spares_.begin(), spares_.end(),
                                   [&](const Spare& s) { return sameAddress(s.address.get(), address); });
      if (it == spares_.end()) return -1;
      fd = it->fd;
      spares_.erase(it);
    }
    // Outside the lock: its handshake may still be under way.
    if (fitForUse(fd)) return fd;
    ::close(fd);
    return -1;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return spares_.size();
  }

  void closeAll() {
    std::lock_guard lock(mutex_);
    for (const Spare& s : spares_) ::close(s.fd);
    spares_.clear();
    wanted_.clear();
  }

 private:
  struct Spare {
    std::string key;
    Address address;
    int fd = -1;
    Clock::time_point opened;
  };

  bool hasSpare(const std::string& key) const {
    return std::any_of(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.key == key; });
  }

  void dropExpired() {
    const auto now = Clock::now();
    std::erase_if(spares_, [&](const Spare& s) {
      if (now - s.opened < std::chrono::seconds(kSpareSeconds)) return false;
      ::close(s.fd);
      return true;
    });
  }

  // Starts the handshake and returns at once; the kernel finishes it meanwhile.
  void connect(const std::string& key, const Address& a) {
    if (spares_.size() >= kMaxIdle) return;
    const int fd = ::socket(a.bytes.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return;
    if (::connect(fd, a.get(), a.length) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      return;
    }
    try {
      spares_.push_back({key, a, fd, Clock::now()});
    } catch (...) {
      ::close(fd);
      throw;
    }
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Address> lastAddress_;
  std::unordered_set<std::string> wanted_;
  std::vector<Spare> spares_;
};

// Never destroyed: workers and the reaper may still use it while the process ends.
Pool& thePool() {
  static Pool* pool = [] {
    auto* p = new Pool;
    runtime::onRelease([p] { p->closeIdle(); });
    return p;
  }();
  return *pool;
}

Spares& theSpares() {
  static Spares* spares = [] {
    auto* s = new Spares;
    runtime::onRelease([s] { s->closeAll(); });
    return s;
  }();
  return *spares;
}

}  // namespace

Channel::Channel() : multi((detail::initCurl(), curl_multi_init())), easy(curl_easy_init()) {
  // One transfer at a time: its origin's connection, and one more when a redirect went elsewhere.
  if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 2L);
}

Channel::~Channel() {
  if (easy) curl_easy_cleanup(easy);
  if (multi) curl_multi_cleanup(multi);
}

std::unique_ptr<Channel> take(const std::string& key) { return thePool().take(key); }

void giveBack(const std::string& key, std::unique_ptr<Channel> channel) {
  if (!channel) return;
  // Nothing of the last transfer (callbacks, header lists, body) stays pointed at.
  curl_easy_reset(channel->easy);
  thePool().giveBack(key, std::move(channel));
}

void closeIdle() {
  thePool().closeIdle();
  theSpares().closeAll();
}

std::size_t idleCount() { return thePool().idleCount(); }

void setIdleLimit(std::chrono::milliseconds limit) { thePool().setIdleLimit(limit); }

std::string keyOf(const std::string& host, int port, const std::string& proxy) {
  return host + ":" + std::to_string(port == 0 ? 80 : port) + " " + proxy;
}

void openSpare(const std::string& host, int port) { theSpares().open(keyOf(host, port, {})); }

void connecting(const std::string& key, const sockaddr* address, socklen_t length) {
  theSpares().connecting(key, address, length);
}

int takeSpare(const sockaddr* address) { return theSpares().take(address); }

std::size_t spareCount() { return theSpares().count(); }

}  // namespace luxi::web::pool
