#pragma once
// The demo: Luxi started against the local marketplace by tools/demo.sh or the menu entry
// 鹭溪（演示） is told the demo's shop names (`luxi --demo-shops 'A,B'`), so that its window shows the
// seller where to begin instead of an empty list.

#include <string>
#include <vector>

namespace luxi::model {

// The names of `--demo-shops`: separated by commas (also full-width ones), white space around each
// dropped, empty ones skipped. UTF-8 in and out.
std::vector<std::string> demoShopNames(const std::string& utf8List);

// At the window's start: the run log names the marketplace's front page `frontPage` and every
// demo shop, and the first shop's name goes into 编辑框店铺名. Names are UTF-8.
void showDemo(const std::vector<std::string>& utf8Shops, const std::string& frontPage);

}  // namespace luxi::model
