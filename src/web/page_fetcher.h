#pragma once
// The page fetcher: the one way a feature reads a page or a picture of the marketplace. The feature
// gives the address, the fetch options and a policy (how often to try, how long to pause, what
// counts as the page it asked for) and gets back the page, or a value that says why not. Any thread
// may call it; it blocks for the tries and pauses it makes and throws nothing.
//
// Address rule: before every request the fetcher asks addressAllowed() (web/address_rule.h) with
// the policy's rule; a refused address is never requested.
//
// Tests and fuzz targets replace the network with setPageSource(): pages then come from a function
// in the same process, with no socket involved.

#include <functional>
#include <string>
#include <string_view>

#include "web/address_rule.h"
#include "web/backoff.h"
#include "web/timed_fetch.h"

namespace luxi::web {

enum class ReadOutcome {
  page,            // the page: whole, 2xx, not empty, what the policy asked for
  noConnection,    // no reply: refused, unreachable, reset
  timedOut,        // the time limit passed before a reply arrived whole: a server that hangs
  errorStatus,     // a whole reply whose final status is not 2xx (status holds it)
  cutReply,        // a reply that began but did not arrive whole
  emptyReply,      // a whole 2xx reply without a byte
  blockPage,       // the marketplace's block page (never tried again)
  notThePage,      // a whole 2xx reply that is not the page asked for
  stopped,         // the stop said so before a try or after a pause
  refusedAddress,  // the address rule does not allow the address (never requested), the address
                   // its name resolved to (never connected) or a redirect's target (not followed)
  unfinishedPage,  // an HTML page that arrived as announced but ends before its closing </html>
  nulInPage,       // a text reply holding a NUL byte, which no page of the marketplace holds
  busyPage,        // the marketplace's page saying it is too busy to answer
  loginPage,       // its login page, in place of the page asked for
  verificationPage,  // its verification (captcha) page: never tried again, it stops the run as the
                     // block page does, since going on is what gets a seller blocked
  itemGone,        // a page saying the item asked for is gone (never tried again)
  hostUnknown,     // no reply: the resolver knows no address for the host's name
};

// How a reply is read, which says what makes it whole.
enum class ReplyForm {
  html,   // a page: text, ending with its closing </html> (text may follow it)
  text,   // a script or other text: no closing part to look for
  bytes,  // a picture: any bytes
};

struct ReadPolicy {
  int tries = 1;  // requests at most (below 1: one)
  Backoff pauses;  // the pause after each failed try: none unless given
  ReplyForm form = ReplyForm::text;  // a text reply (html or text) with a NUL byte is never whole
  // Given: a 2xx reply holding what this looks for is the page at once, whole or not and whatever
  // else it holds (the shop search's keeper label with its link).
  std::function<bool(std::string_view body)> isTheAnswer;
  // Given: a whole, non-empty 2xx body is the page only when this says so; else any such body is.
  // It judges by the value the feature reads: the full pattern of that value matches.
  std::function<bool(std::string_view body)> isThePage;
  // A reply holding the block sentence is the block page, and one showing a signal of the
  // marketplace's busy, login or verification page is that page (web/marketplace.h).
  bool lookForBlockPage = false;
  bool lookForItemGone = false;  // a page saying the item is gone is that, not a passing fault
  AddressRule addressRule = AddressRule::none;
};

struct PageRead {
  ReadOutcome outcome = ReadOutcome::noConnection;
  std::string body;  // the page when read; else the last reply's body (empty when none came)
  int status = 0;    // the last reply's final status; 0 when no reply began
  int requests = 0;  // requests made
  bool read() const { return outcome == ReadOutcome::page; }
};

// Looked at before every try and after every pause (also during a pause and while a request is in
// flight, which it then abandons); true ends the read with `stopped` and no further request.
using StopCheck = std::function<bool()>;

// Tries the page up to policy.tries times, pausing between tries; a lasting fault (see
// transientFault) and a stop end the read at once. Each reply is judged in this order: the
// transport; whether it is whole; the block page; a known not-answering page; whether it is the
// page asked for. options.returnedReport and options.abandonWhen are the
// fetcher's own; the caller's are ignored.
PageRead readPage(const std::string& url, const FetchOptions& options, const ReadPolicy& policy,
                  const StopCheck& stop = {});

// A passing hiccup ridden out on the spot, while the caller waits: three tries, 200 ms then
// 400 ms apart. Callers add what counts as their page.
ReadPolicy quickRetries();

// Whether the failure is a passing one, the same address likely to give the page a little later:
// everything that is not the page, except a refused address, an error status of 404 or 410, a page
// saying the item is gone, the block page and the verification page. These the fetcher never tries
// again. A page read or a stop is neither.
bool transientFault(const PageRead& read);

// Whether the read met a page that stops the whole run: the block page or the verification page.
bool stopsTheRun(const PageRead& read);

// How many times the program's reads met the marketplace's busy page, for pacing work that goes on
// after it (a queue of shops waits longer after one).
int busyPagesMet();

// A short text for run-log lines and messages saying why the page was not read (GBK), e.g.
// "无法连接", "超时", "重定向循环", "淘宝网繁忙", "错误状态 404"; empty for a page read.
std::string whyNotRead(const PageRead& read);

// --- The source of pages, for tests and fuzz targets.

struct SourcedReply {
  FetchEnd end = FetchEnd::whole;
  int status = 200;  // when a reply began
  std::string body;
};
using PageSource = std::function<SourcedReply(const std::string& url, const FetchOptions& options)>;
// From now on every request of the fetcher goes to `source` instead of the network; an empty
// function gives the network back. With `pauseBetweenTries` false the fetcher tries again at once:
// a fuzz target's source fails on purpose, and its thousands of inputs a second cannot wait out a
// policy's pauses. Meant to be set before reads run.
void setPageSource(PageSource source, bool pauseBetweenTries = true);

}  // namespace luxi::web
