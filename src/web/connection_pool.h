#pragma once
// Idle connections kept per host for the next request to it, so that a crawl or an export pays a
// connection's handshake once per host and worker instead of once per request.
//
// A channel is what a request runs its transfer on: a libcurl multi handle, which keeps the
// connections its transfers leave open, with the one easy handle that runs them. A request takes a
// channel for its first hop's host (an idle one when there is one, else a new one) and gives it
// back only after a transfer that ended whole; any other channel is closed with its connections,
// so a connection cut short, failed or abandoned past a fetch's limit never serves again. A kept
// connection that the server has closed meanwhile is noticed by libcurl, which then connects
// afresh (or sends the request once more on a fresh connection when the close crossed it).
//
// Safe from any thread; a channel serves one request at a time. Idle channels are closed after
// kIdleSeconds, when the pool is over its bounds (longest idle first) and at exit.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace luxi::web::pool {

inline constexpr int kIdleSeconds = 30;
// Five export workers, two listing workers and link adding's workers share the marketplace's
// hosts; a few more than the busiest of them stay idle per host.
inline constexpr std::size_t kMaxIdlePerHost = 6;
inline constexpr std::size_t kMaxIdle = 16;

struct Channel {
  Channel();
  ~Channel();  // closes the connections it keeps
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  CURLM* const multi;
  CURL* const easy;
};

// An idle channel for `key` (the host, port and proxy of a request's first hop), else a new one;
// nullptr when libcurl cannot make one.
std::unique_ptr<Channel> take(const std::string& key);
// Keeps the channel idle for the next request with that key. Only for a channel whose last
// transfer ended whole and which is out of its multi handle.
void giveBack(const std::string& key, std::unique_ptr<Channel> channel);
// Closes every idle channel now (at exit; tests).
void closeIdle();
std::size_t idleCount();
// How long a channel stays idle before it is closed; kIdleSeconds unless a test shortens it.
void setIdleLimit(std::chrono::milliseconds limit);

}  // namespace luxi::web::pool
