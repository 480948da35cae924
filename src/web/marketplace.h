#pragma once
// The marketplace's hosts. Production values are the marketplace's own; the environment variable
// LUXI_MARKETPLACE=host:port points all of them at another server (the local marketplace of demos
// and tests).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/url.h"

namespace luxi::web::marketplace {

// The server LUXI_MARKETPLACE names in place of all the marketplace's hosts.
struct StandIn {
  std::string hostPort;     // the value as given, "host:port"
  std::optional<Url> root;  // "http://host:port/" (port 80 when it names none); nothing when the
                            // value is no host and port, which then matches no address
};
// The marketplace's one setting: the stand-in server, or none for the marketplace itself. The
// environment is read once, on first use; every later question gets the same answer.
std::optional<StandIn> standIn();
// Points the marketplace at another server ("host:port"), or back at its own hosts (nullopt), in
// place of what the environment said (tests, which change it while running).
void useStandIn(const std::optional<std::string>& hostPort);

// "host" or "host:port", as it goes after "http://".
std::string shopSearchHost();
std::string itemPageHost();
// The text the cookie purge looks for in cookie entries' source URLs. Cookies belong to a host, not
// to a port, so under LUXI_MARKETPLACE this is the host alone.
std::string cookieDomain();
// A shop's address as it identifies the shop over time: the address itself on the marketplace;
// under LUXI_MARKETPLACE without scheme, host and port, so that a restarted local marketplace on
// another port still has the same shops.
std::string shopIdentity(const std::string& shopAddress);

// The sentence of the marketplace's block page, which it shows instead of any page while it refuses
// our requests (GBK); standInPage below tells whether a page holds it.
const std::string& blockSentence();
// The pages the marketplace answers with instead of the page asked for: the block page, and while
// it does not answer, its busy page, its login page, its verification (captcha) page, each
// recognised by signals it shows itself (kept in marketplace.cpp beside the block sentence). A page
// that holds the block sentence is the block page, whatever else it shows.
enum class StandInPage { none, block, busy, login, verification };
StandInPage standInPage(std::string_view page);
// What standInPage looks for, in the order it weighs them (GBK).
const std::vector<std::string>& standInSignals();
// Whether the page says the item asked for is gone (deleted, taken off sale).
bool saysItemGone(std::string_view page);

// The message the user gets when a read met the block page (GBK): the sentence and the page's advice.
const std::string& blockMessage();
// The message the user gets when a read met the verification page (GBK): what it asks for and
// what to do.
const std::string& verificationMessage();
// Whichever of the two a read met: the verification page's message or the block page's.
const std::string& refusalMessage(bool verification);

}  // namespace luxi::web::marketplace
