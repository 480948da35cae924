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
#include <sys/socket.h>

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
// Closes every idle channel and every spare now (at exit; tests).
void closeIdle();
std::size_t idleCount();
// How long a channel stays idle before it is closed; kIdleSeconds unless a test shortens it.
void setIdleLimit(std::chrono::milliseconds limit);

// The key of a request's first hop: its host, port (0: 80) and proxy (empty: direct).
std::string keyOf(const std::string& host, int port, const std::string& proxy);

// --- Spare connections: a TCP connection opened ahead of the request that will want it, so that
// its handshake runs while other work goes on (a crawl's second listing worker connects while the
// first listing page is read). A spare goes to an address that a request of the same key was
// allowed to connect to; a request about to connect to exactly that address takes the spare
// instead. A spare is kept kSpareSeconds at most, and only when its handshake ended and the server
// has not closed it meanwhile; then the request connects as it would have.
inline constexpr int kSpareSeconds = 5;

// One spare for direct requests to `host`:`port`: opened now to where the last request of that key
// connected, else beside the next connection a request of that key opens. Nothing when it has one.
void openSpare(const std::string& host, int port);
// A request of `key` is about to connect to `address`, which its address rule allowed: noted as
// the key's address, and the spare asked for beside it is opened.
void connecting(const std::string& key, const sockaddr* address, socklen_t length);
// The spare connected to exactly `address`, now the caller's; -1 when there is none.
int takeSpare(const sockaddr* address);
std::size_t spareCount();

}  // namespace luxi::web::pool
