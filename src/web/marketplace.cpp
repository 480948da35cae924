/*
 * Holds the one process-wide choice of a server standing in for the marketplace and derives the
 * host names, cookie domain and shop identities from it. The choice comes from LUXI_MARKETPLACE on
 * first use, and useStandIn can replace it. Every reader copies the value under the setting's
 * mutex. The page signals are built once into two parallel lists, so a phrase's index in the texts
 * is also the index of its page kind.
 */
#include "web/marketplace.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "text/gbk.h"
#include "text/text.h"

namespace luxi::web::marketplace {
namespace {

std::optional<StandIn> readStandIn(const char* value) {
  if (!value || !*value) return std::nullopt;
  StandIn s{value, Url::parse("http://" + std::string(value) + "/")};
  if (s.root && !s.root->isWeb()) s.root.reset();
  return s;
}

struct Setting {
  std::mutex mutex;
  // Initialised when setting() first runs, so the environment is read at most once per process.
  std::optional<StandIn> value = readStandIn(std::getenv("LUXI_MARKETPLACE"));
};

Setting& setting() {
  static Setting* s = new Setting;  // asked by workers that may outlive main()
  return *s;
}

}  // namespace

std::optional<StandIn> standIn() {
  Setting& s = setting();
  std::lock_guard lock(s.mutex);
  return s.value;
}

// Parsed before the lock is taken, so the lock covers only the swap; nullopt gives the same result
// as an unset variable.
void useStandIn(const std::optional<std::string>& hostPort) {
  auto next = readStandIn(hostPort ? hostPort->c_str() : nullptr);
  Setting& s = setting();
  std::lock_guard lock(s.mutex);
  s.value = std::move(next);
}

std::string shopSearchHost() {
  const auto server = standIn();
  return server ? server->hostPort : "shopsearch.taobao.com";
}

std::string itemPageHost() {
  const auto server = standIn();
  return server ? server->hostPort : "item.taobao.com";
}

std::string cookieDomain() {
  const auto server = standIn();
  if (!server) return "taobao.com";
  // As the cookie store names the host: an IPv6 address in brackets.
  return server->root ? server->root->addressHost() : server->hostPort;
}

const std::string& blockSentence() {
  static const std::string s = text::gbk("我们的系统检测到您所在的网络对淘宝网的访问请求过于频繁。");
  return s;
}

namespace {

// What the marketplace's own not-answering pages show: the busy sentence its overloaded servers
// answer with, its login form (posted to its login address), and its verification page (the
// slider's instruction, the checking address its anti-robot pages load). After the block sentence,
// first match wins.
struct Signals {
  std::vector<StandInPage> pages;
  std::vector<std::string> texts;
  // Built from texts, which is declared before it and so constructed first; the vectors and the
  // phrases share one index order.
  text::Phrases phrases{texts};
};

const Signals& signals() {
  static const Signals s = [] {
    const std::pair<StandInPage, std::string> each[] = {
        {StandInPage::block, blockSentence()},
        {StandInPage::busy, text::gbk("系统繁忙，请稍后再试")},
        {StandInPage::busy, text::gbk("被挤爆啦，请稍后重试")},
        {StandInPage::login, "/member/login.jhtml\" method=\"post\""},
        {StandInPage::login, "name=\"TPL_username"},
        {StandInPage::verification, text::gbk("请按住滑块，拖动到最右边")},
        {StandInPage::verification, "/_____tmd_____/"},
        {StandInPage::verification, "sec.taobao.com/query.htm"},
    };
    std::vector<StandInPage> pages;
    std::vector<std::string> texts;
    for (const auto& [page, text] : each) {
      pages.push_back(page);
      texts.push_back(text);
    }
    return Signals{std::move(pages), std::move(texts)};
  }();
  return s;
}

}  // namespace

const std::vector<std::string>& standInSignals() { return signals().texts; }

StandInPage standInPage(std::string_view page) {
  const Signals& s = signals();
  // A negative index means no signal occurs in the page.
  const int first = s.phrases.firstContained(page);
  return first < 0 ? StandInPage::none : s.pages[static_cast<std::size_t>(first)];
}

bool saysItemGone(std::string_view page) {
  static const std::string gone = text::gbk("您查看的宝贝不存在");
  return text::contains(page, gone);
}

const std::string& blockMessage() {
  static const std::string s =
      blockSentence() + text::gbk("很抱歉，现在暂时无法处理您的请求。请您等待一段时间后再来访问。感谢您的支持。");
  return s;
}

const std::string& verificationMessage() {
  static const std::string s = text::gbk(
      "淘宝网需要验证：它要求先完成安全验证才继续处理请求。请在浏览器中打开淘宝网完成验证，稍后再试。");
  return s;
}

const std::string& refusalMessage(bool verification) {
  return verification ? verificationMessage() : blockMessage();
}

std::string shopIdentity(const std::string& shopAddress) {
  if (!standIn()) return shopAddress;
  const auto url = Url::parse(shopAddress);
  return url ? url->target() : "/";
}

}  // namespace luxi::web::marketplace
