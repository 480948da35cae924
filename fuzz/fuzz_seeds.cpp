// Writes seed inputs for the item capture fuzz target into a folder: for a spread of catalogue
// items, the item page, the description page and the item-info page joined by zero bytes, every
// address on the placeholder host "LOCAL".
//
// Usage: luxi-capture-seeds FOLDER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "market/catalogue.h"
#include "market/pages.h"

int main(int argc, char** argv) {
  using namespace luxi::market;
  if (argc != 2) {
    std::fprintf(stderr, "Usage: luxi-capture-seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const auto& items = catalogue().items;
  // Every 23rd item: pictures from none to five, free shipping and fees, the places and skuMaps
  // the catalogue varies.
  for (std::size_t i = 0; i < items.size(); i += 23) {
    const Item& item = items[i];
    std::string input = itemPage(item, "LOCAL");
    input += '\0';
    input += descriptionPage(item, "LOCAL");
    input += '\0';
    input += itemInfoPage(item, "LOCAL");
    std::ofstream(folder / ("item-" + item.id), std::ios::binary) << input;
  }
  return 0;
}
