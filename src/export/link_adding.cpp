#include "export/link_adding.h"

#include <thread>

#include "shell/window_state.h"
#include "text/gbk.h"
#include "text/pattern.h"
#include "text/text.h"
#include "web/marketplace.h"
#include "web/timed_fetch.h"

namespace luxi::exporting {
namespace control = shell::control;

std::string itemPageAddress(const std::string& id) {
  return "http://" + web::marketplace::itemPageHost() + "/item.htm?id=" + id;
}

int addLinks(const std::string& boxText) {
  static const text::Pattern ids("[0-9]{10,11}");
  const auto matches = text::searchAll(ids, boxText);
  if (matches.empty()) {
    shell::showMessage(text::gbk("请输入格式正确的宝贝链接或宝贝id。例：") + itemPageAddress("***") +
                       text::gbk("。或直接输入11位id数字串。"));
    return 0;
  }
  int added = 0;
  for (const auto& m : matches) {
    const std::string address = itemPageAddress(text::matchText(m, boxText));
    const std::string page(text::textOf(web::timedFetch(address)));
    const std::string name = text::extract(page, R"~(class="tb-detail-hd.*?h3>(.*?)<\/h3>)~", 1);
    if (name.empty()) continue;  // a failed download or a page without an item: skipped quietly
    const std::string price = text::extract(page, R"~(name="current_price".*?value= "(.*?)")~", 1);
    shell::windowState().itemList().appendItem({name, price, address, {}, {}});
    ++added;
  }
  return added;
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
