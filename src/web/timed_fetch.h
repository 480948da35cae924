#pragma once
// The timed page fetch, the one way every feature downloads a page or a picture.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "web/address_rule.h"
#include "web/request_engine.h"

namespace luxi::web {

// How a fetch ended, for callers that tell one failure from another (the page fetcher).
enum class FetchEnd {
  whole,      // a reply arrived whole (any status)
  noReply,    // no reply began: refused, unreachable, reset
  cut,        // a reply began but did not arrive whole
  timedOut,   // the time limit passed first
  abandoned,  // abandonWhen said so before the reply arrived
  refused,    // the address rule refused where it led: the address a name resolved to, or a
              // redirect's target (the redirect then came whole, with its status)
  hostUnknown,  // no reply: the resolver knew no address for the host's name
};
struct FetchReport {
  FetchEnd end = FetchEnd::noReply;
  int status = 0;  // the final status of a reply that began; 0 when none did
};

struct FetchOptions {  // every member omitted by default
  std::optional<std::string> method, requestBody, cookieText;
  std::string* returnedCookies = nullptr;  // given = collect cookies into it (only on success)
  std::optional<std::string> proxy;
  std::optional<int> timeLimitSeconds;  // omitted or 0 -> 90
  std::optional<std::string> extraHeaders, userName, password;
  std::string* returnedHeaders = nullptr;  // given = raw header block into it (only on success)
  bool storeReplyCookies = false;
  FetchReport* returnedReport = nullptr;  // given = how the fetch ended into it (always)
  // Given = looked at while waiting (every few tens of milliseconds); true abandons the fetch as a
  // time-out does.
  std::function<bool()> abandonWhen;
  // An address taken from a page: the request, its redirects and its connections keep to the rule.
  AddressRule addressRule = AddressRule::none;
};

// Runs one HTTP request on a worker thread (one an earlier fetch left waiting, or a new one) and
// waits for it at most the time limit.
// Reply body bytes exactly as received (an error page is a reply too); empty on failure or
// time-out, and then the returned headers and cookies keep their values. A cookie text that is not
// blank is sent as a "Cookie: " line instead of the stored cookies, and the reply's cookies are
// then not stored (unless storeReplyCookies). A worker past the limit is abandoned: its transfer is
// aborted, its handles closed, and nothing it does later reaches the caller. The caller's thread
// waits plainly: network work never runs on the UI thread.
std::string timedFetch(const std::string& url, const FetchOptions& options = {});

// The status code on the first line of a raw header block ("HTTP/1.1 404 Not Found" gives 404);
// 0 when the block does not start with a status line.
int replyStatus(std::string_view rawHeaders);

namespace detail {

// The time limit in seconds: the given one when above 0, else 90.
int timeLimitSeconds(const std::optional<int>& given);
// The request record a fetch with these arguments hands to its worker.
RequestRecord requestRecordFor(const std::string& url, const FetchOptions& options);
// Fetch workers still running, abandoned ones included.
int runningFetchWorkers();

}  // namespace detail
}  // namespace luxi::web
