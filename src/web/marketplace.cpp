#include "web/marketplace.h"

#include <cstdlib>
#include <optional>

#include "text/gbk.h"
#include "text/text.h"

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

const std::string& blockSentence() {
  static const std::string s = text::gbk("我们的系统检测到您所在的网络对淘宝网的访问请求过于频繁。");
  return s;
}

bool isBlockPage(std::string_view page) { return text::contains(page, blockSentence()); }

const std::string& blockMessage() {
  static const std::string s =
      blockSentence() + text::gbk("很抱歉，现在暂时无法处理您的请求。请您等待一段时间后再来访问。感谢您的支持。");
  return s;
}

std::string shopIdentity(const std::string& shopAddress) {
  if (!overridden()) return shopAddress;
  std::size_t from = shopAddress.find("://");
  from = from == std::string::npos ? 0 : from + 3;
  const std::size_t path = shopAddress.find('/', from);
  return path == std::string::npos ? "/" : shopAddress.substr(path);
}

}  // namespace luxi::web::marketplace
