#include "web/timed_fetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "web/internet.h"

namespace luxi::web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultLimitSeconds = 90;

std::atomic<int> runningWorkers{0};

// The worker's "I have ended", which the fetch waits for. The waker, set only while the fetch
// waits in a nested event loop, ends that loop; it is called and cleared under the mutex, so it
// never outlives the loop.
struct Completion {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::function<void()> waker;

  void finish() {
    {
      std::lock_guard lock(mutex);
      done = true;
      if (waker) waker();
    }
    ended.notify_all();
  }
};

bool onApplicationThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

bool waitBlocking(Completion& c, Clock::time_point deadline) {
  std::unique_lock lock(c.mutex);
  return c.ended.wait_until(lock, deadline, [&] { return c.done; });
}

// Waits in nested event loops, so the window keeps working, until the worker ends or the deadline
// passes. Events never extend the deadline.
bool waitResponsive(Completion& c, Clock::time_point deadline) {
  if (!onApplicationThread()) return waitBlocking(c, deadline);
  for (;;) {
    if (Clock::now() >= deadline) {
      std::lock_guard lock(c.mutex);
      return c.done;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
      std::lock_guard lock(c.mutex);
      if (c.done) return true;
      c.waker = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
    }
    timer.start(millisecondsUntil(deadline));
    const int code = loop.exec();
    {
      std::lock_guard lock(c.mutex);
      c.waker = nullptr;
      if (c.done) return true;
    }
    // The application is quitting and refuses to run event loops: wait without them.
    if (code == -1) return waitBlocking(c, deadline);
  }
}

void runWorker(const std::shared_ptr<ExchangeBuffer>& buffer, const std::shared_ptr<Completion>& completion) {
  try {
    runRequest(buffer);
  } catch (...) {
    // A failed run is an empty result; nothing may leave the worker.
  }
  completion->finish();
  --runningWorkers;
}

}  // namespace

namespace detail {

int timeLimitSeconds(const std::optional<int>& given) {
  return given && *given > 0 ? *given : kDefaultLimitSeconds;
}

RequestRecord requestRecordFor(const std::string& url, const FetchOptions& o) {
  RequestRecord r;
  r.valid = 1;
  r.url = url;
  r.method = o.method.value_or(std::string());
  r.requestBody = o.requestBody.value_or(std::string());
  r.cookieText = o.cookieText.value_or(std::string());
  r.cookiesWanted = o.returnedCookies != nullptr;
  r.proxy = o.proxy.value_or(std::string());
  r.extraHeaders = o.extraHeaders.value_or(std::string());
  r.userName = o.userName.value_or(std::string());
  r.password = o.password.value_or(std::string());
  r.headersWanted = o.returnedHeaders != nullptr;
  r.storeReplyCookies = o.storeReplyCookies;
  return r;
}

int runningFetchWorkers() { return runningWorkers.load(); }

}  // namespace detail

std::string timedFetch(const std::string& url, const FetchOptions& options) {
  try {
    auto buffer = std::make_shared<ExchangeBuffer>(encodeRequestRecord(detail::requestRecordFor(url, options)));
    auto completion = std::make_shared<Completion>();
    const auto deadline = Clock::now() + std::chrono::seconds(detail::timeLimitSeconds(options.timeLimitSeconds));

    ++runningWorkers;
    try {
      std::thread(runWorker, buffer, completion).detach();
    } catch (...) {
      --runningWorkers;
      return {};
    }

    const bool ended = options.keepWindowResponsive ? waitResponsive(*completion, deadline)
                                                    : waitBlocking(*completion, deadline);

    // From here on the worker can no longer write into the buffer.
    const auto record = buffer->take();
    ResultRecord result;
    if (record) {
      if (auto decoded = decodeResultRecord(*record)) result = std::move(*decoded);
    }
    for (const inet::Handle h : {result.requestHandle, result.connectionHandle, result.internetHandle})
      if (h != 0) inet::internetCloseHandle(h);

    if (!ended || !result.ok) return {};
    if (options.returnedHeaders) *options.returnedHeaders = std::move(result.headers);
    if (options.returnedCookies) *options.returnedCookies = std::move(result.cookies);
    return std::move(result.body);
  } catch (...) {
    return {};  // out of memory on the way: a failed fetch
  }
}

std::string fetchGoodReply(const std::string& url, FetchOptions options) {
  // Headers of our own: on a failure the caller's keep their value, which must not be read as a
  // status.
  std::string* callerHeaders = options.returnedHeaders;
  std::string headers;
  options.returnedHeaders = &headers;
  std::string body = timedFetch(url, options);
  const int status = replyStatus(headers);
  if (status < 200 || status > 299) return {};
  if (callerHeaders) *callerHeaders = std::move(headers);
  return body;
}

int replyStatus(std::string_view rawHeaders) {
  // "HTTP/1.1 404 Not Found\r\n": the version, a space, exactly three digits, then a space or the
  // line's end.
  if (rawHeaders.substr(0, 5) != "HTTP/") return 0;
  const std::string_view line = rawHeaders.substr(0, rawHeaders.find("\r\n"));
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  const std::string_view code = line.substr(space + 1, 3);
  if (code.size() != 3 || (line.size() > space + 4 && line[space + 4] != ' ')) return 0;
  int status = 0;
  for (const char c : code) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

void responsiveDelay(int milliseconds) {
  if (milliseconds < 1) return;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (Clock::now() < deadline) {
    if (onApplicationThread()) {
      QEventLoop loop;
      QTimer timer;
      timer.setSingleShot(true);
      timer.setTimerType(Qt::PreciseTimer);
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      timer.start(millisecondsUntil(deadline));
      if (loop.exec() != -1) continue;
    }
    std::this_thread::sleep_until(deadline);
  }
}

}  // namespace luxi::web
