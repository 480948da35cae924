#include "web/timed_fetch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "web/internet.h"
#include "web/wake_signal.h"

namespace luxi::web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultLimitSeconds = 90;

std::atomic<int> runningWorkers{0};

// The worker's "I have ended", which the fetch waits for.
struct Completion {
  WakeSignal ended;
  void finish() { ended.raise(); }
};

void runWorker(const std::shared_ptr<ExchangeBuffer>& buffer, const std::shared_ptr<Completion>& completion) {
  try {
    runRequest(buffer);
  } catch (...) {
    // A failed run is an empty result; nothing may leave the worker.
  }
  completion->finish();
  --runningWorkers;
}

// Threads that ran a fetch wait a while for the next one: an export makes eight fetches per item,
// and starting a thread for each cost more than the fetch's own work. A fetch that was abandoned
// keeps its thread until its request ends, and the next fetch gets another. A thread left
// without work ends by itself.
class FetchThreads {
 public:
  // False when no thread could be started for the job.
  bool run(std::function<void()> job) {
    bool queued = false;
    {
      std::lock_guard lock(mutex_);
      // Each waiting thread takes one job.
      if (idle_ > jobs_.size()) {
        jobs_.push_back(std::move(job));
        queued = true;
      }
    }
    // After the lock is let go, so that the woken thread does not wait for it at once.
    if (queued) {
      jobCame_.notify_one();
      return true;
    }
    try {
      std::thread(&FetchThreads::serve, this, std::move(job)).detach();
    } catch (...) {
      return false;
    }
    return true;
  }

 private:
  static constexpr auto kIdleEnd = std::chrono::seconds(10);

  void serve(std::function<void()> job) {
    for (;;) {
      job();
      std::unique_lock lock(mutex_);
      ++idle_;
      const bool came = jobCame_.wait_for(lock, kIdleEnd, [this] { return !jobs_.empty(); });
      --idle_;
      if (!came) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }

  std::mutex mutex_;
  std::condition_variable jobCame_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
};

// Never deleted: its threads may still wait on it while the process ends.
FetchThreads& fetchThreads() {
  static auto* threads = new FetchThreads;
  return *threads;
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
  r.headersWanted = o.returnedHeaders != nullptr || o.returnedReport != nullptr;
  r.storeReplyCookies = o.storeReplyCookies;
  r.addressRule = static_cast<std::int32_t>(o.addressRule);
  return r;
}

int runningFetchWorkers() { return runningWorkers.load(); }

}  // namespace detail

std::string timedFetch(const std::string& url, const FetchOptions& options) {
  if (options.returnedReport) *options.returnedReport = {};
  try {
    auto buffer = std::make_shared<ExchangeBuffer>(encodeRequestRecord(detail::requestRecordFor(url, options)));
    auto completion = std::make_shared<Completion>();
    const auto deadline = Clock::now() + std::chrono::seconds(detail::timeLimitSeconds(options.timeLimitSeconds));

    ++runningWorkers;
    if (!fetchThreads().run([buffer, completion] { runWorker(buffer, completion); })) {
      --runningWorkers;
      return {};
    }

    bool ended = false, abandoned = false;
    if (!options.abandonWhen) {
      ended = completion->ended.waitUntil(deadline);
    } else {
      constexpr auto kLook = std::chrono::milliseconds(20);
      while (!ended && !abandoned && Clock::now() < deadline) {
        ended = completion->ended.waitUntil(std::min(deadline, Clock::now() + kLook));
        abandoned = !ended && options.abandonWhen();
      }
    }

    // From here on the worker can no longer write into the buffer.
    auto record = buffer->take();
    ResultRecord result;
    if (record) {
      if (auto decoded = decodeResultRecord(std::move(*record))) result = std::move(*decoded);
    }
    // Asked before the handles close: only the request knows what its rule refused.
    const bool refused = ended && result.requestHandle != 0 && inet::httpRequestRefusedAddress(result.requestHandle);
    const bool unknown = ended && result.requestHandle != 0 && inet::httpRequestHostUnknown(result.requestHandle);
    for (const inet::Handle h : {result.requestHandle, result.connectionHandle, result.internetHandle})
      if (h != 0) inet::internetCloseHandle(h);

    if (options.returnedReport) {
      FetchReport& report = *options.returnedReport;
      report.status = replyStatus(result.headers);
      if (!ended) report.end = abandoned ? FetchEnd::abandoned : FetchEnd::timedOut;
      else if (refused) report.end = FetchEnd::refused;
      else if (result.ok) report.end = FetchEnd::whole;
      else if (unknown) report.end = FetchEnd::hostUnknown;
      else report.end = result.headers.empty() ? FetchEnd::noReply : FetchEnd::cut;
      if (!ended) report.status = 0;
    }
    if (!ended || !result.ok) return {};
    if (options.returnedHeaders) *options.returnedHeaders = std::move(result.headers);
    if (options.returnedCookies) *options.returnedCookies = std::move(result.cookies);
    return std::move(result.body);
  } catch (...) {
    return {};  // out of memory on the way: a failed fetch
  }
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

}  // namespace luxi::web
