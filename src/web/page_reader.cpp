/*
 * Reads one address with retries. Each try goes through fetchOnce, either to the function
 * installed by setPageSource or to timedFetch on the network, and judge turns the reply into an
 * outcome. readPage repeats until final() accepts the outcome or the tries run out, pausing
 * between tries for a time that grows by pauseGrowth and is capped at longestPauseMs. The source
 * and the skip-pauses flag are shared by all threads, and each try takes its own reference to the
 * source under the mutex.
 */
#include "web/page_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "text/gbk.h"
#include "web/answer_watch.h"
#include "web/marketplace.h"

namespace luxi::web {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex sourceMutex;
// Held by shared_ptr, so a try already using a source keeps it alive while setPageSource replaces
// it.
std::shared_ptr<const PageSource> pageSource;
std::atomic<bool> pausesSkipped{false};

std::shared_ptr<const PageSource> currentSource() {
  std::lock_guard lock(sourceMutex);
  return pageSource;
}

// A stop function that throws counts as not stopped, so a faulty check never ends a read.
bool stopped(const StopCheck& stop) {
  try {
    return stop && stop();
  } catch (...) {
    return false;
  }
}

// Waits the pause in short steps so that a stop ends it at once; false when stopped.
bool pause(int milliseconds, const StopCheck& stop, bool responsive) {
  // Example: a 50 ms pause sleeps 20, 20 and then 10 ms, with a stop check before each step; a
  // pause of 0 returns true after one check.
  constexpr int kStepMs = 20;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (stopped(stop)) return false;
    // Rounded up: a pause never ends before its time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return true;
    const int step = static_cast<int>(std::min<long long>(left, kStepMs));
    // When the caller asks for a responsive window, each step goes through responsiveDelay instead
    // of a plain sleep.
    if (responsive)
      responsiveDelay(step);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
  }
}

SourcedReply fetchOnce(const std::string& url, const FetchOptions& given, const StopCheck& stop) {
  FetchOptions options = given;
  FetchReport report;
  options.returnedReport = &report;
  // The caller's options are copied so the fetcher can set its own report and abandon check. The
  // lambda holds stop by reference, which stays valid until readPage returns.
  options.abandonWhen = stop ? [&stop] { return stopped(stop); } : std::function<bool()>();
  if (const auto source = currentSource()) {
    SourcedReply reply = (*source)(url, options);
    // Only a reply that began keeps the status the source gave, so PageRead.status stays 0 when
    // none came.
    if (reply.end != FetchEnd::whole && reply.end != FetchEnd::cut) reply.status = 0;
    return reply;
  }
  SourcedReply reply;
  // timedFetch writes the end and the status into report through returnedReport.
  reply.body = timedFetch(url, options);
  reply.end = report.end;
  reply.status = report.status;
  return reply;
}

// What one reply is to the policy.
ReadOutcome judge(const SourcedReply& reply, const ReadPolicy& policy) {
  switch (reply.end) {
    case FetchEnd::noReply: return ReadOutcome::noConnection;
    case FetchEnd::timedOut: return ReadOutcome::timedOut;
    case FetchEnd::abandoned: return ReadOutcome::stopped;
    case FetchEnd::refused: return ReadOutcome::refusedAddress;
    case FetchEnd::cut: return ReadOutcome::cutReply;
    case FetchEnd::whole: break;
  }
  // The block page stands in for any page, whatever status it comes with.
  if (policy.lookForBlockPage && marketplace::isBlockPage(reply.body)) return ReadOutcome::blockPage;
  if (reply.status < 200 || reply.status > 299) return ReadOutcome::errorStatus;
  if (reply.body.empty()) return ReadOutcome::emptyReply;
  if (policy.isThePage && !policy.isThePage(reply.body)) return ReadOutcome::notThePage;
  return ReadOutcome::page;
}

// These outcomes end the read at once. Any other outcome, including notThePage and an errorStatus
// of any code, is tried again while tries remain.
bool final(ReadOutcome outcome) {
  return outcome == ReadOutcome::page || outcome == ReadOutcome::blockPage || outcome == ReadOutcome::stopped ||
         outcome == ReadOutcome::refusedAddress;
}

}  // namespace

PageRead readPage(const std::string& url, const FetchOptions& options, const ReadPolicy& policy,
                  const StopCheck& stop) {
  PageRead read;
  try {
    if (!addressAllowed(policy.addressRule, url)) {
      read.outcome = ReadOutcome::refusedAddress;
      return read;
    }
    // The redirects and the connections of every try keep to the rule too.
    FetchOptions ruled = options;
    ruled.addressRule = policy.addressRule;
    const int tries = std::max(1, policy.tries);
    // Example with quickRetries: try 1 fails and waits min(200, longestPauseMs) ms; try 2 fails
    // and waits min(400, longestPauseMs) ms; try 3 returns whatever it got.
    double pauseMs = policy.firstPauseMs;
    for (int attempt = 1;; ++attempt) {
      if (stopped(stop)) {
        read.outcome = ReadOutcome::stopped;
        return read;
      }
      SourcedReply reply = fetchOnce(url, ruled, stop);
      ++read.requests;
      // Only replies that began count as the network answering; timeouts, refusals and abandoned
      // requests are not noted either way.
      if (reply.end == FetchEnd::noReply) answers::note(false);
      else if (reply.end == FetchEnd::whole || reply.end == FetchEnd::cut) answers::note(true);
      read.outcome = judge(reply, policy);
      read.status = reply.status;
      read.body = std::move(reply.body);
      // The last try's outcome, status and body come back as they are, even when that outcome is
      // not final.
      if (final(read.outcome) || attempt >= tries) return read;
      const int wait = pausesSkipped ? 0 : static_cast<int>(std::min<double>(pauseMs, policy.longestPauseMs));
      if (!pause(wait, stop, options.keepWindowResponsive)) {
        read.outcome = ReadOutcome::stopped;
        return read;
      }
      // Grown after the wait, so the first pause is firstPauseMs itself, capped only by
      // longestPauseMs.
      pauseMs *= policy.pauseGrowth;
    }
  } catch (...) {
    // Out of memory on the way: a read that failed.
    read.outcome = ReadOutcome::noConnection;
    // Any exception ends the read as noConnection with no body; status and requests keep the
    // values of the last try.
    read.body.clear();
    return read;
  }
}

ReadPolicy quickRetries() {
  ReadPolicy policy;
  policy.tries = 3;
  policy.firstPauseMs = 200;
  policy.pauseGrowth = 2;
  return policy;
}

bool transientFault(const PageRead& read) {
  switch (read.outcome) {
    case ReadOutcome::noConnection:
    case ReadOutcome::timedOut:
    case ReadOutcome::cutReply:
    case ReadOutcome::emptyReply: return true;
    // A final 3xx is a redirect loop that ran out of redirects to follow.
    case ReadOutcome::errorStatus:
      // A final 3xx, any 5xx, 408 and 429 count as passing, so 503 does and 404 or 403 do not.
      return (read.status >= 300 && read.status <= 399) || read.status >= 500 || read.status == 408 ||
             read.status == 429;
    // Every other outcome, including page, notThePage, blockPage, stopped and refusedAddress, is
    // not a passing fault.
    default: return false;
  }
}

std::string whyNotRead(const PageRead& read) {
  switch (read.outcome) {
    case ReadOutcome::page: return {};
    case ReadOutcome::noConnection: return text::gbk("无法连接");
    case ReadOutcome::timedOut: return text::gbk("超时");
    case ReadOutcome::errorStatus:
      // Redirects are followed until they run out: a final 3xx is a loop.
      if (read.status >= 300 && read.status <= 399) return text::gbk("重定向循环");
      return text::gbk("错误状态 ") + std::to_string(read.status);
    case ReadOutcome::cutReply: return text::gbk("回复不完整");
    case ReadOutcome::emptyReply: return text::gbk("回复为空");
    case ReadOutcome::blockPage: return text::gbk("屏蔽页");
    case ReadOutcome::notThePage: return text::gbk("不是所要的页面");
    case ReadOutcome::stopped: return text::gbk("已停止");
    case ReadOutcome::refusedAddress: return text::gbk("地址不允许");
  }
  // Reached only for a value outside the listed outcomes; it gives an empty text, as for a page
  // read.
  return {};
}

void setPageSource(PageSource source, bool pauseBetweenTries) {
  auto next = source ? std::make_shared<const PageSource>(std::move(source)) : nullptr;
  std::lock_guard lock(sourceMutex);
  // Pauses are skipped only while a source is installed; giving the network back always turns them
  // on again.
  pausesSkipped = next && !pauseBetweenTries;
  pageSource = std::move(next);
}

}  // namespace luxi::web
