#include "web/page_fetcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "text/gbk.h"
#include "text/text.h"
#include "web/answer_watch.h"
#include "web/marketplace.h"

namespace luxi::web {
namespace {

std::atomic<int> busyPagesSeen{0};

using Clock = std::chrono::steady_clock;

std::mutex sourceMutex;
std::shared_ptr<const PageSource> pageSource;
std::atomic<bool> pausesSkipped{false};

std::shared_ptr<const PageSource> currentSource() {
  std::lock_guard lock(sourceMutex);
  return pageSource;
}

bool stopped(const StopCheck& stop) {
  try {
    return stop && stop();
  } catch (...) {
    return false;
  }
}

// Waits the pause in short steps so that a stop ends it at once; false when stopped.
bool pause(int milliseconds, const StopCheck& stop) {
  constexpr int kStepMs = 20;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (stopped(stop)) return false;
    // Rounded up: a pause never ends before its time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return true;
    const int step = static_cast<int>(std::min<long long>(left, kStepMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
  }
}

SourcedReply fetchOnce(const std::string& url, const FetchOptions& given, const StopCheck& stop) {
  FetchOptions options = given;
  FetchReport report;
  options.returnedReport = &report;
  options.abandonWhen = stop ? [&stop] { return stopped(stop); } : std::function<bool()>();
  if (const auto source = currentSource()) {
    SourcedReply reply = (*source)(url, options);
    if (reply.end != FetchEnd::whole && reply.end != FetchEnd::cut) reply.status = 0;
    return reply;
  }
  SourcedReply reply;
  reply.body = timedFetch(url, options);
  reply.end = report.end;
  reply.status = report.status;
  return reply;
}

// Whether a text reply came whole: no NUL byte, and an HTML page with its closing part. Real
// pages may carry text after </html>, so it is looked for anywhere, in any letter case.
ReadOutcome wholeness(std::string_view body, ReplyForm form) {
  if (form == ReplyForm::bytes) return ReadOutcome::page;
  if (body.find('\0') != std::string_view::npos) return ReadOutcome::nulInPage;
  if (form == ReplyForm::html && !text::contains(body, "</html>", true)) return ReadOutcome::unfinishedPage;
  return ReadOutcome::page;
}

// The block page and the known not-answering pages, which stand in for any page.
ReadOutcome standIn(std::string_view body) {
  switch (marketplace::standInPage(body)) {
    case marketplace::StandInPage::block: return ReadOutcome::blockPage;
    case marketplace::StandInPage::busy: return ReadOutcome::busyPage;
    case marketplace::StandInPage::login: return ReadOutcome::loginPage;
    case marketplace::StandInPage::verification: return ReadOutcome::verificationPage;
    case marketplace::StandInPage::none: break;
  }
  return ReadOutcome::page;
}

// What one reply is to the policy, judged in this order: the transport, whether it is whole, the
// block page, a known not-answering page, then whether it is the page asked for.
ReadOutcome judge(const SourcedReply& reply, const ReadPolicy& policy) {
  switch (reply.end) {
    case FetchEnd::noReply: return ReadOutcome::noConnection;
    case FetchEnd::timedOut: return ReadOutcome::timedOut;
    case FetchEnd::abandoned: return ReadOutcome::stopped;
    case FetchEnd::refused: return ReadOutcome::refusedAddress;
    case FetchEnd::hostUnknown: return ReadOutcome::hostUnknown;
    case FetchEnd::cut: return ReadOutcome::cutReply;
    case FetchEnd::whole: break;
  }
  if (reply.status < 200 || reply.status > 299) {
    // The block and verification pages stand in for any page, whatever status they come with:
    // trying them again is what keeps the marketplace refusing us.
    if (policy.lookForBlockPage) {
      const ReadOutcome s = standIn(reply.body);
      if (s == ReadOutcome::blockPage || s == ReadOutcome::verificationPage) return s;
    }
    if (policy.lookForItemGone && marketplace::saysItemGone(reply.body)) return ReadOutcome::itemGone;
    return ReadOutcome::errorStatus;
  }
  if (reply.body.empty()) return ReadOutcome::emptyReply;
  if (policy.isTheAnswer && policy.isTheAnswer(reply.body)) return ReadOutcome::page;
  if (const ReadOutcome w = wholeness(reply.body, policy.form); w != ReadOutcome::page) return w;
  if (policy.lookForBlockPage) {
    if (const ReadOutcome s = standIn(reply.body); s != ReadOutcome::page) return s;
  }
  if (policy.isThePage && !policy.isThePage(reply.body)) {
    if (policy.lookForItemGone && marketplace::saysItemGone(reply.body)) return ReadOutcome::itemGone;
    return ReadOutcome::notThePage;
  }
  return ReadOutcome::page;
}

}  // namespace

int busyPagesMet() { return busyPagesSeen.load(std::memory_order_relaxed); }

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
    for (int attempt = 1;; ++attempt) {
      if (stopped(stop)) {
        read.outcome = ReadOutcome::stopped;
        return read;
      }
      SourcedReply reply = fetchOnce(url, ruled, stop);
      ++read.requests;
      // A lost network fails to resolve the marketplace's names before it fails to connect.
      if (reply.end == FetchEnd::noReply || reply.end == FetchEnd::hostUnknown) answers::note(false);
      else if (reply.end == FetchEnd::whole || reply.end == FetchEnd::cut) answers::note(true);
      read.outcome = judge(reply, policy);
      if (read.outcome == ReadOutcome::busyPage) busyPagesSeen.fetch_add(1, std::memory_order_relaxed);
      read.status = reply.status;
      read.body = std::move(reply.body);
      if (read.read() || !transientFault(read) || attempt >= tries) return read;
      const int wait = pausesSkipped ? 0 : static_cast<int>(policy.pauses.after(attempt).count());
      if (!pause(wait, stop)) {
        read.outcome = ReadOutcome::stopped;
        return read;
      }
    }
  } catch (...) {
    // Out of memory on the way: a read that failed.
    read.outcome = ReadOutcome::noConnection;
    read.body.clear();
    return read;
  }
}

ReadPolicy quickRetries() {
  ReadPolicy policy;
  policy.tries = 3;
  policy.pauses = {.firstMs = 200, .growth = 2};
  return policy;
}

bool transientFault(const PageRead& read) {
  switch (read.outcome) {
    case ReadOutcome::page:
    case ReadOutcome::stopped:
    case ReadOutcome::refusedAddress:
    case ReadOutcome::blockPage:
    case ReadOutcome::verificationPage:
    case ReadOutcome::itemGone: return false;
    case ReadOutcome::errorStatus: return read.status != 404 && read.status != 410;
    case ReadOutcome::noConnection:
    case ReadOutcome::timedOut:
    case ReadOutcome::cutReply:
    case ReadOutcome::emptyReply:
    case ReadOutcome::notThePage:
    case ReadOutcome::unfinishedPage:
    case ReadOutcome::nulInPage:
    case ReadOutcome::busyPage:
    case ReadOutcome::loginPage:
    case ReadOutcome::hostUnknown: return true;
  }
  return false;
}

bool stopsTheRun(const PageRead& read) {
  return read.outcome == ReadOutcome::blockPage || read.outcome == ReadOutcome::verificationPage;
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
    case ReadOutcome::unfinishedPage: return text::gbk("页面不完整");
    case ReadOutcome::nulInPage: return text::gbk("页面含有空字节");
    case ReadOutcome::busyPage: return text::gbk("淘宝网繁忙");
    case ReadOutcome::loginPage: return text::gbk("需要登录");
    case ReadOutcome::verificationPage: return text::gbk("需要验证");
    case ReadOutcome::itemGone: return text::gbk("宝贝已下架或删除");
    case ReadOutcome::hostUnknown: return text::gbk("主机名无法解析");
  }
  return {};
}

void setPageSource(PageSource source, bool pauseBetweenTries) {
  auto next = source ? std::make_shared<const PageSource>(std::move(source)) : nullptr;
  std::lock_guard lock(sourceMutex);
  pausesSkipped = next && !pauseBetweenTries;
  pageSource = std::move(next);
}

}  // namespace luxi::web
