#include "web/connection_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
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
    wake_.notify_one();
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

// Never destroyed: workers and the reaper may still use it while the process ends.
Pool& thePool() {
  static Pool* pool = [] {
    auto* p = new Pool;
    runtime::onRelease([p] { p->closeIdle(); });
    return p;
  }();
  return *pool;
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

void closeIdle() { thePool().closeIdle(); }

std::size_t idleCount() { return thePool().idleCount(); }

void setIdleLimit(std::chrono::milliseconds limit) { thePool().setIdleLimit(limit); }

}  // namespace luxi::web::pool
