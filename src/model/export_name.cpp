#include "model/export_name.h"

#include <mutex>

#include "model/window_state.h"
#include "text/gbk.h"

namespace luxi::model {
namespace {

std::mutex shopMutex;
std::string& listedShop() {
  static auto* name = new std::string;  // workers may outlive main's statics
  return *name;
}

// A shop's name as a file name: no folder separator, no control character, no leading dot (a
// hidden file) and no white space around it.
std::string fileNameOf(const std::string& utf8Name) {
  std::string name;
  for (const char c : utf8Name) {
    const auto b = static_cast<unsigned char>(c);
    name += c == '/' || c == '\\' || b < 0x20 || b == 0x7F ? '_' : c;
  }
  const auto first = name.find_first_not_of(" ._");
  if (first == std::string::npos) return {};
  name.erase(0, first);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

}  // namespace

void setListedShop(const std::string& gbkName) {
  std::lock_guard lock(shopMutex);
  listedShop() = gbkName;
}

std::string suggestedExportName() {
  static const std::string kLinksOnly = "宝贝.csv";
  // Rows of a listing carry their shop category; rows added by link carry none.
  const ItemList& items = windowState().itemList();
  bool listed = false;
  for (int row = 0; row < items.rowCount() && !listed; ++row)
    listed = !items.text(row, ItemList::kShopCategory).empty();
  if (!listed) return kLinksOnly;
  std::string shop;
  {
    std::lock_guard lock(shopMutex);
    shop = listedShop();
  }
  const std::string name = fileNameOf(text::utf8FromGbk(shop));
  return name.empty() ? kLinksOnly : name + ".csv";
}

}  // namespace luxi::model
