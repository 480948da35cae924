// luxi-market: the local marketplace as a program of its own, for the demo and for trying Luxi by
// hand. Prints "port <n>" as the first line on standard output once it listens, the demo shops on
// standard error, and serves until it gets SIGINT or SIGTERM; then prints "connections <n>", the
// connections it accepted, on standard output.

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "text/gbk.h"

namespace {

using namespace luxi::market;

// Printed on standard error with exit status 2 for a bad argument, and on standard output with
// status 0 for --help or -h.
const char* kUsage =
    "usage: luxi-market [options]\n"
    "  --port N            listen on 127.0.0.1:N (default 0: any free port)\n"
    "  --latency MS        wait MS milliseconds before every reply\n"
    "  --handshake-ms C    wait C milliseconds more before the first reply on each new connection\n"
    "                      (counted from when it was opened)\n"
    "  --no-keep-alive     close every connection after its reply (default: kept alive)\n"
    "  --fail-share X      share (0..1) of requests that fail\n"
    "  --fail-kind K       how they fail: close, empty, 500, 404, cut, loop (a redirect to itself),\n"
    "                      busy (a 200 busy page), login (a 200 login page), verify (a 200\n"
    "                      verification page), unfinished (the page whole as announced but ending\n"
    "                      before its closing part: </html>, a description's \"';\", an item-info\n"
    "                      page's location), nul (a NUL byte in the page), bare (a shop search\n"
    "                      answer of nothing but the keeper label and its link), hang, block\n"
    "                      or mixed (one of close to loop drawn per request); default close\n"
    "  --hang-share X      share (0..1) of requests that hang\n"
    "  --hang-seconds N    how long a hanging request holds its connection (default 100, at most 600)\n"
    "  --block             answer every page with the block page\n"
    "  --rule KIND[:ID[:TIMES[:FAILURE]]]\n"
    "                      fail requests of KIND (any, search, home, listing, item, desc, info,\n"
    "                      picture), only for item ID when given, the first TIMES of them (default:\n"
    "                      all), as FAILURE says (close, empty, 500, 404, cut, loop, hang, block,\n"
    "                      busy, login, verify, unfinished, nul, bare, mixed; default close; block,\n"
    "                      busy, login and verify on a picture answer HTML with 200 OK)\n"
    "  --seed N            seed of the failure draws (default 1)\n"
    "  --cookie-flood N    every shop home page also sets N cookies of 3 KB each (at most 1000)\n"
    "  --header-limit N    answer 431 to a request with a header line over N bytes (default 0: none)\n"
    "  --new-items N       N further items in every shop, at the top of its listing and of its\n"
    "                      first category (a group's first sub-category), as if it gained them\n"
    "  --page-size N       N items on a listing page (default 20)\n"
    "  --lean-listing      listing entries of a link, a title and a price only\n"
    "  --verbose           print every request on standard error\n"
    "A rule for search, home or listing pages, which name no item, takes ID as a part of the address:\n"
    "  --rule listing:pageNum=3 fails page 3 of every listing.\n";

// Tries each failure in turn against its name, storing the match in f; f is left unchanged when
// none matches. Failure::None is not in the list, so it cannot be chosen here.
bool parseFailure(const std::string& s, Failure& f) {
  for (Failure c : {Failure::Close, Failure::Empty, Failure::ServerError, Failure::NotFound, Failure::Cut,
                    Failure::Loop, Failure::Hang, Failure::Block, Failure::Busy, Failure::Login,
                    Failure::Verification, Failure::Unfinished, Failure::Nul, Failure::Bare, Failure::Mixed})
    if (s == failureName(c)) return f = c, true;
  return false;
}

// The same lookup for page kinds by their names, storing the match in k.
bool parseKind(const std::string& s, PageKind& k) {
  for (PageKind c : {PageKind::Any, PageKind::Index, PageKind::ShopSearch, PageKind::ShopHome,
                     PageKind::Listing, PageKind::Item, PageKind::Description, PageKind::ItemInfo,
                     PageKind::Picture})
    if (s == kindName(c)) return k = c, true;
  return false;
}

// Splits on every colon into kind, ID, TIMES and FAILURE. "listing:pageNum=3" gives the kind part
// "listing" and the ID "pageNum=3"; five or more parts or an unknown kind fail. An empty TIMES, as
// in "item:42::X", keeps the rule's default count.
bool parseRule(const std::string& text, Rule& rule) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = text.find(':', from);
    // Without a further colon, colon is npos and colon - from is huge, which substr takes as "to
    // the end".
    parts.push_back(text.substr(from, colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  if (parts.size() > 4 || !parseKind(parts[0], rule.kind)) return false;
  if (parts.size() > 1) rule.itemId = parts[1];
  // atoi reads text that is not a number as 0.
  if (parts.size() > 2 && !parts[2].empty()) rule.times = std::atoi(parts[2].c_str());
  if (parts.size() > 3 && !parseFailure(parts[3], rule.failure)) return false;
  return true;
}

}  // namespace

// Options are read left to right, a later one replacing an earlier value; then the server starts,
// the port and shops are printed, and the program waits for a signal.
int main(int argc, char** argv) {
  int port = 0;
  bool verbose = false;
  bool keepAlive = true;
  Knobs knobs;
  std::vector<Rule> rules;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as this option's value and moves i past it; when none is left,
    // prints the usage and exits with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "luxi-market: %s needs a value\n%s", a.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    // Fresh on each pass, so a --rule starts from the rule's defaults rather than from an earlier
    // rule.
    Rule rule;
    if (a == "--port") port = std::atoi(value().c_str());
    else if (a == "--latency") knobs.latencyMs = std::atoi(value().c_str());
    else if (a == "--handshake-ms") knobs.handshakeMs = std::atoi(value().c_str());
    else if (a == "--no-keep-alive") keepAlive = false;
    else if (a == "--fail-share") knobs.failShare = std::atof(value().c_str());
    else if (a == "--fail-kind") {
      // An unknown failure name ends the program with status 2 before anything listens.
      if (!parseFailure(value(), knobs.failKind)) return std::fprintf(stderr, "%s", kUsage), 2;
    } else if (a == "--hang-share") knobs.hangShare = std::atof(value().c_str());
    else if (a == "--hang-seconds") knobs.hangMs = std::atoi(value().c_str()) * 1000;
    else if (a == "--block") knobs.blockAll = true;
    else if (a == "--cookie-flood") knobs.cookieFlood = std::atoi(value().c_str());
    else if (a == "--header-limit") knobs.headerLimit = std::atoi(value().c_str());
    else if (a == "--seed") knobs.seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--verbose") verbose = true;
    else if (a == "--new-items") setNewItems(std::atoi(value().c_str()));
    else if (a == "--page-size") setListingPageSize(std::atoi(value().c_str()));
    else if (a == "--lean-listing") setLeanListingEntries(true);
    else if (a == "--rule") {
      if (!parseRule(value(), rule)) return std::fprintf(stderr, "luxi-market: bad rule\n%s", kUsage), 2;
      rules.push_back(rule);
    } else {
      // Any unrecognised argument ends the program: help goes to standard output with status 0,
      // anything else to standard error with status 2.
      const bool help = a == "--help" || a == "-h";
      std::fputs(kUsage, help ? stdout : stderr);
      return help ? 0 : 2;
    }
  }

  // The signals are taken by sigwait below; the serving threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Knobs and rules are set before start, so the first request already sees them.
  Server server;
  server.setKnobs(knobs);
  for (const Rule& r : rules) server.addRule(r);
  // With --verbose, each request is printed as its kind and target, followed by " -> " and the
  // failure name when it was failed.
  if (verbose)
    server.setObserver([](const LoggedRequest& r) {
      std::fprintf(stderr, "%s %s%s%s\n", kindName(r.kind), r.target.c_str(),
                   r.failure == Failure::None ? "" : " -> ", r.failure == Failure::None ? "" : failureName(r.failure));
    });
  // Returns the port actually bound, which differs from port when 0 asked for any free one, or a
  // negative value when listening fails.
  const int bound = server.start(port, keepAlive);
  if (bound < 0) {
    std::fprintf(stderr, "luxi-market: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  // Flushed at once because standard output into a pipe is block-buffered; a reader waiting for
  // the port line would otherwise not get it until exit.
  std::printf("port %d\n", bound);
  std::fflush(stdout);

  const std::string host = server.hostPort();
  std::fprintf(stderr, "Local marketplace at http://%s/ with these shops:\n", host.c_str());
  for (const Shop& shop : catalogue().shops) {
    // Any layout other than the first three is reported as answering with the block page.
    const char* note = shop.layout == HomeLayout::Flat     ? "categories"
                       : shop.layout == HomeLayout::Groups ? "category groups"
                       : shop.layout == HomeLayout::None   ? "no categories"
                                                           : "answers with the block page";
    // Shop names are held as GBK bytes and converted to UTF-8 for the terminal.
    std::fprintf(stderr, "  %s  (%zu items, %s)  %s\n", luxi::text::utf8FromGbk(shop.name).c_str(),
                 shop.items.size(), note, shopAddress(shop, host).c_str());
  }
  std::fflush(stderr);

  int signal = 0;
  // The signals are still blocked, so sigwait takes the pending SIGINT or SIGTERM with no handler
  // running.
  sigwait(&signals, &signal);
  // The server is stopped before the count is read, so the number printed covers every connection
  // it accepted.
  server.stop();
  std::printf("connections %zu\n", server.connectionCount());
  return 0;
}
