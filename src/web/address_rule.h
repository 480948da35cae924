#pragma once
// Which addresses a feature may fetch. Pages are read only from the marketplace's hosts (its family
// of domains, or exactly the LUXI_MARKETPLACE host and port); pictures from any public address.
// An address a page names is data from a server we do not control, so the page reader asks here
// before every request, the internet layer before following a redirect, and again before it
// connects, with the address the host name resolved to.

#include <string_view>

struct sockaddr;

namespace luxi::web {

class Url;

enum class AddressRule {
  none,             // any address (the caller built it itself)
  marketplacePage,  // a page of the marketplace
  picture,          // a picture named by a page
};

// Whether `url` may be fetched under `rule`: an http or https address whose host is a marketplace
// host for a page (in production a host within the marketplace's family of domains on the
// scheme's own port; under LUXI_MARKETPLACE exactly its host and port), and for a picture any host
// but a loopback, private, link-local or unspecified address (that of LUXI_MARKETPLACE excepted).
bool addressAllowed(AddressRule rule, std::string_view url);
// The same for an address already parsed.
bool addressAllowed(AddressRule rule, const Url& address);

// Whether a connection made for `url` under `rule` may go to `address`, the one its host name
// resolved to: never to a loopback, private, link-local or unspecified address, unless `url` is on
// the LUXI_MARKETPLACE host and port. Every connection is allowed under AddressRule::none.
bool connectionAllowed(AddressRule rule, std::string_view url, const sockaddr* address);

}  // namespace luxi::web
