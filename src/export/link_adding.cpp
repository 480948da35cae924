#include "export/link_adding.h"

#include <mutex>
#include <thread>

#include "shell/run_log.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "text/gbk.h"
#include "text/pattern.h"
#include "text/references.h"
#include "text/text.h"
#include "web/marketplace.h"
#include "web/page_reader.h"

namespace luxi::exporting {
namespace control = shell::control;

std::string itemPageAddress(const std::string& id) {
  return "http://" + web::marketplace::itemPageHost() + "/item.htm?id=" + id;
}

namespace {

// A passing hiccup of the marketplace is ridden out on the spot: three tries, 200 ms then 400 ms
// apart. An error page, an empty reply or the block page is no item page.
const web::ReadPolicy& itemPagePolicy() {
  static const web::ReadPolicy policy = [] {
    web::ReadPolicy p;
    p.tries = 3;
    p.firstPauseMs = 200;
    p.pauseGrowth = 2;
    p.lookForBlockPage = true;
    return p;
  }();
  return policy;
}

}  // namespace

LinksAdded addLinks(const std::string& boxText) {
  static const text::Pattern ids("[0-9]{10,11}");
  static const std::string kUnreadable = text::gbk("  宝贝页面下载失败，未能添加。");
  static const std::string kNoName = text::gbk("  宝贝页面没有宝贝名称（宝贝可能已删除），未能添加。");
  LinksAdded result;
  const auto matches = text::searchAll(ids, boxText);
  if (matches.empty()) {
    shell::showMessage(text::gbk("请输入格式正确的宝贝链接或宝贝id。例：") + itemPageAddress("***") +
                       text::gbk("。或直接输入11位id数字串。"));
    return result;
  }
  shell::RunLog& log = shell::windowState().runLog();
  for (const auto& m : matches) {
    ++result.ids;
    const std::string id = text::matchText(m, boxText);
    const std::string address = itemPageAddress(id);
    const web::PageRead reply = web::readPage(address, {}, itemPagePolicy());
    const bool read = reply.read();
    const std::string page = read ? std::string(text::textOf(reply.body)) : std::string();
    // The title as item capture writes it into 宝贝名称.
    const std::string name = text::readableText(text::extract(page, R"~(class="tb-detail-hd.*?h3>(.*?)<\/h3>)~", 1));
    if (name.empty()) {
      log.addLine(shell::LogIcon::Error, id + (read ? kNoName : kUnreadable));
      result.notAdded.push_back(id);
      continue;
    }
    const std::string price = text::extract(page, R"~(name="current_price".*?value= "(.*?)")~", 1);
    {
      // Into the item store too, with no category: the tree's top node lists it, and a refill of
      // the list keeps it.
      auto& state = shell::sharedState();
      std::lock_guard lock(state.listLock);
      shell::windowState().itemList().appendItem({name, price, address, {}, {}});
      state.itemStore.push_back({{}, {}, address, price, name, -1});
    }
    ++result.added;
  }
  return result;
}

void onAddLinksClicked() {
  const std::string box = shell::windowState().caption(control::kLinksBox);
  std::thread([box] {
    try {
      addLinks(box);
    } catch (...) {
      // A worker never takes the program down.
    }
  }).detach();
}

void registerLinkCommands() {
  shell::windowState().setCommand(control::kAddLinks, onAddLinksClicked);
}

}  // namespace luxi::exporting
