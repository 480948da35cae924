/*
 * Splits the demo shop list into trimmed names; showDemo then logs the demo's front page and its
 * shops in GBK and puts the first name in the shop name box.
 */
#include "model/demo.h"

#include "model/window_state.h"
#include "text/gbk.h"

namespace luxi::model {

std::vector<std::string> demoShopNames(const std::string& utf8List) {
  static const std::string kWide = "，";
  std::string list;
  for (std::size_t i = 0; i < utf8List.size(); ++i) {
    // A full-width comma becomes an ASCII one, so "A，B" splits like "A,B".
    if (utf8List.compare(i, kWide.size(), kWide) == 0) {
      list += ',';
      // Skips the comma's other bytes; the loop's ++i then passes the last one.
      i += kWide.size() - 1;
    } else {
      list += utf8List[i];
    }
  }
  std::vector<std::string> names;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = list.find(',', start);
    std::string name = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto first = name.find_first_not_of(" \t");
    // Blank entries are dropped: " A , ,B" gives "A" and "B".
    if (first != std::string::npos) names.push_back(name.substr(first, name.find_last_not_of(" \t") - first + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

void showDemo(const std::vector<std::string>& utf8Shops, const std::string& frontPage) {
  WindowState& window = windowState();
  window.runLog().addLine(LogIcon::Success, text::gbk("演示市场：" + frontPage + "（在浏览器中打开，可以看到店铺和宝贝链接）"));
  // With no shops, only the front page is logged.
  if (utf8Shops.empty()) return;
  std::string shops;
  for (const std::string& name : utf8Shops) shops += (shops.empty() ? "" : "、") + name;
  window.runLog().addLine(LogIcon::Success, text::gbk("演示店铺：" + shops));
  window.setCaption(control::kShopNameBox, text::gbk(utf8Shops.front()));
}

}  // namespace luxi::model
