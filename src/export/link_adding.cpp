#include "export/link_adding.h"

#include <mutex>
#include <thread>

#include "export/retry_schedule.h"
#include "shell/run_log.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "text/gbk.h"
#include "text/pattern.h"
#include "text/references.h"
#include "text/text.h"
#include "web/marketplace.h"
#include "web/timed_fetch.h"

namespace luxi::exporting {
namespace control = shell::control;

std::string itemPageAddress(const std::string& id) {
  return "http://" + web::marketplace::itemPageHost() + "/item.htm?id=" + id;
}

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
    // An error page or an empty reply is no item page: only a good, non-empty reply is read.
    std::string page;
    const bool read = retryQuickly([&] {
      page = text::textOf(web::fetchGoodReply(address));
      return !page.empty();
    });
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
