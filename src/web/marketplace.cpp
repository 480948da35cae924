#include "web/marketplace.h"

#include <cstdlib>
#include <optional>

namespace luxi::web::marketplace {
namespace {

std::optional<std::string> overridden() {
  const char* value = std::getenv("LUXI_MARKETPLACE");
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string shopSearchHost() { return overridden().value_or("shopsearch.taobao.com"); }

std::string itemPageHost() { return overridden().value_or("item.taobao.com"); }

std::string cookieDomain() {
  const auto server = overridden();
  if (!server) return "taobao.com";
  return server->substr(0, server->find(':'));
}

std::string shopIdentity(const std::string& shopAddress) {
  if (!overridden()) return shopAddress;
  std::size_t from = shopAddress.find("://");
  from = from == std::string::npos ? 0 : from + 3;
  const std::size_t path = shopAddress.find('/', from);
  return path == std::string::npos ? "/" : shopAddress.substr(path);
}

}  // namespace luxi::web::marketplace
