#pragma once
// The marketplace's hosts. Production values are the marketplace's own; the environment variable
// LUXI_MARKETPLACE=host:port points all of them at another server (the local marketplace of demos
// and tests).

#include <string>

namespace luxi::web::marketplace {

// "host" or "host:port", as it goes after "http://".
std::string shopSearchHost();
std::string itemPageHost();
// The text the cookie purge looks for in cookie entries' source URLs. Cookies belong to a host, not
// to a port, so under LUXI_MARKETPLACE this is the host alone.
std::string cookieDomain();

}  // namespace luxi::web::marketplace
