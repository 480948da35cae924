#include "web/address_rule.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "web/marketplace.h"
#include "web/url.h"

namespace luxi::web {
namespace {

// The marketplace's family of domains: its pages of the time spread over these (shops and items on
// taobao.com, scripts and descriptions on taobaocdn.com and tbcdn.cn, pictures on alicdn.com).
constexpr std::string_view kMarketplaceDomains[] = {"taobao.com", "taobaocdn.com", "tbcdn.cn",
                                                    "alicdn.com"};

// An http or https address with a host.
std::optional<Url> webAddress(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed || !parsed->isWeb()) return std::nullopt;
  return parsed;
}

// Whether the address is on the stand-in server's host and port (one set but unreadable matches
// nothing).
bool onStandIn(const Url& a, const std::optional<marketplace::StandIn>& market) {
  return market && market->root && a.host() == market->root->host() && a.port() == market->root->port();
}

bool withinFamily(std::string_view host) {
  for (std::string_view domain : kMarketplaceDomains) {
    if (host == domain) return true;
    if (host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
        host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

bool publicIpv4(std::uint32_t a) {
  const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return !(in(0x00000000, 8) ||     // "this network", the unspecified address
           in(0x0A000000, 8) ||     // private
           in(0x64400000, 10) ||    // shared address space (carrier NAT)
           in(0x7F000000, 8) ||     // loopback
           in(0xA9FE0000, 16) ||    // link-local
           in(0xAC100000, 12) ||    // private
           in(0xC0A80000, 16) ||    // private
           in(0xE0000000, 4) ||     // multicast
           in(0xF0000000, 4));      // reserved, broadcast
}

bool publicIpv6(const in6_addr& a) {
  const unsigned char* b = a.s6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a) ||
      (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b))  // NAT64: the IPv4 address decides
    return publicIpv4((std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) |
                      (std::uint32_t{b[14]} << 8) | b[15]);
  return !(IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) ||
           IN6_IS_ADDR_SITELOCAL(&a) || (b[0] & 0xFE) == 0xFC ||  // unique local
           IN6_IS_ADDR_MULTICAST(&a));
}

// False for a host written as an address that is not public (in any of the forms a resolver takes:
// "127.1", "2130706433", "0x7f.0.0.1"); true for every other host, names included.
bool publicHost(const std::string& host) {
  in_addr v4{};
  if (inet_aton(host.c_str(), &v4) == 1) return publicIpv4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return publicIpv6(v6);
  return true;
}

}  // namespace

bool addressAllowed(AddressRule rule, std::string_view url) {
  if (rule == AddressRule::none) return true;
  const auto address = Url::parse(url);
  return address && addressAllowed(rule, *address);
}

bool addressAllowed(AddressRule rule, const Url& address) {
  if (rule == AddressRule::none) return true;
  if (!address.isWeb()) return false;
  const auto market = marketplace::standIn();
  if (onStandIn(address, market)) return true;
  if (rule == AddressRule::picture) return publicHost(address.host());
  if (market) return false;
  return withinFamily(address.host()) && (address.port() == 80 || address.port() == 443) &&
         publicHost(address.host());
}

bool connectionAllowed(AddressRule rule, std::string_view url, const sockaddr* address) {
  if (rule == AddressRule::none) return true;
  if (!address) return false;
  if (address->sa_family == AF_INET) {
    if (publicIpv4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr))) return true;
  } else if (address->sa_family == AF_INET6) {
    if (publicIpv6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)) return true;
  }
  const auto web = webAddress(url);
  return web && onStandIn(*web, marketplace::standIn());
}

}  // namespace luxi::web
