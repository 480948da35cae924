#pragma once
// Which addresses a feature may fetch. Pages are read only from the marketplace's hosts (its family
// of domains, or exactly the LUXI_MARKETPLACE host and port); pictures from any public address.
// An address a page names is data from a server we do not control, so the page reader asks here
// before every request.

#include <string_view>

namespace luxi::web {

enum class AddressRule {
  none,             // any address (the caller built it itself)
  marketplacePage,  // a page of the marketplace
  picture,          // a picture named by a page
};

// Whether `url` may be fetched under `rule`. For now every address is allowed; the host rule
// itself lands here, and only here.
bool addressAllowed(AddressRule rule, std::string_view url);

}  // namespace luxi::web
