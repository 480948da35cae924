// Writes the seed inputs of every fuzz target, each into a folder of its own under FOLDER, from the
// local marketplace's pages and what the program makes of them; every address points at the
// placeholder host "LOCAL", or for item capture at its own marketplace host.
//   item_capture/   the item page, the description page and the item-info page joined by zero bytes,
//                   the item page cut down to the lines capture needs to make the same line of it
//   page_reading/   shop-search pages, home pages of every layout, the block page, listing pages
//   cookie_store/   store files as the program writes them
//   export_record/  a CSV after its header, a zero byte, and its record
//
// Usage: luxi-fuzz-seeds FOLDER

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "export/csv_line.h"
#include "export/export_record.h"
#include "item_capture_harness.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "support/export_file.h"
#include "text/gbk.h"

namespace {

namespace fs = std::filesystem;
using namespace luxi;
using namespace luxi::market;

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The part of a page from a little before `first` to a little after `last` (its last occurrence,
// or the first after `first`): every marker its reader looks for, without the site around them, so
// an input runs many times as often.
std::string around(const std::string& page, const std::string& first, const std::string& last,
                   bool lastOne = true) {
  const std::size_t from = page.find(first);
  const std::size_t to = lastOne ? page.rfind(last) : page.find(last, from);
  if (from == std::string::npos || to == std::string::npos || to < from) return page.substr(0, 4096);
  const std::size_t start = from > 200 ? from - 200 : 0;
  return page.substr(start, to + last.size() + 200 - start);
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What capture makes of an input: its line's cells, with the count of pictures in place of their
// names (drawn anew each time); "-" when it makes no line.
std::string captured(std::string_view input) {
  const exporting::CaptureResult result = fuzz::capture::capture(input);
  if (result.outcome != exporting::CaptureOutcome::kLine) return "-";
  auto file = test_support::readExportFile(exporting::fieldRules()->csvHeader + result.line);
  if (file.lines.size() != 1 || file.lines[0].size() <= 35) return result.line;
  auto& cells = file.lines[0];
  cells[35] = std::to_string(std::count(cells[35].begin(), cells[35].end(), ';'));
  std::string out;
  for (const std::string& cell : cells) out += cell + '\t';
  return out + std::to_string(result.missing.size());
}

// The item page is mostly the site around the item, which capture reads past: an input that size
// runs a few dozen times a second. Lines are cut out of it, in halves, then quarters and so on,
// as long as capture still makes the same of the input.
std::string cutDown(const std::string& itemPage, const std::string& rest) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < itemPage.size();) {
    const std::size_t end = std::min(itemPage.find('\n', from), itemPage.size() - 1) + 1;
    lines.push_back(itemPage.substr(from, end - from));
    from = end;
  }
  const auto join = [&rest](const std::vector<std::string>& kept) {
    std::string page;
    for (const std::string& line : kept) page += line;
    return page + rest;
  };
  const std::string wanted = captured(join(lines));
  for (std::size_t chunk = lines.size() / 2; chunk >= 1; chunk /= 2) {
    for (std::size_t i = 0; i < lines.size();) {
      std::vector<std::string> fewer(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
      fewer.insert(fewer.end(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(i + chunk, lines.size())), lines.end());
      if (captured(join(fewer)) == wanted)
        lines = std::move(fewer);
      else
        i += chunk;
    }
  }
  return join(lines);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: luxi-fuzz-seeds FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  const Catalogue& c = catalogue();
  const std::string H = "LOCAL";
  fuzz::capture::setUp();

  // Every 23rd item: pictures from none to five, free shipping and fees, the places and skuMaps the
  // catalogue varies.
  for (std::size_t i = 0; i < c.items.size(); i += 23) {
    const Item& item = c.items[i];
    const std::string host = fuzz::capture::kHost;
    const std::string rest = '\0' + descriptionPage(item, host) + '\0' + itemInfoPage(item, host);
    write(folder / "item_capture" / ("item-" + item.id), cutDown(itemPage(item, host), rest));
  }

  const fs::path pages = folder / "page_reading";
  write(pages / "block", blockPage(H));
  const std::string keeper = "<label>" + text::gbk("掌柜:") + "</label>";
  const std::string next = text::gbk("下一页");
  for (const Shop& shop : c.shops) {
    write(pages / ("search-" + shop.slug), around(shopSearchPage(shop.name, H), keeper, keeper));
    write(pages / ("home-" + shop.slug), around(shopHomePage(shop, H), "data-widget-type=\"Category\"", "</ul></div></div>", false));
    write(pages / ("listing-" + shop.slug), around(listingPage(shop, "", 1, H), "page-info", next));
    if (!shop.categories.empty())
      write(pages / ("category-" + shop.slug),
            around(listingPage(shop, shop.categories.front().id, 1, H), "page-info", next));
  }

  // Store files: a few marketplace cookies of each kind the store writes.
  std::string store = "# Luxi cookie store\n";
  for (int i = 0; i < 5; ++i)
    store += std::string(i % 2 ? "LOCAL" : "taobao.com") + "\t" + (i % 2 ? "1" : "0") + "\t/" +
             (i == 3 ? "shop1" : "") + "\t0\t" + (i % 3 ? "1" : "0") + "\t4102444800\tcookie" +
             std::to_string(i) + "\tvalue" + std::to_string(i) + "\n";
  write(folder / "cookie_store" / "store", store);

  // A CSV and its record as an export writes them, from lines of the catalogue's items.
  const fs::path scratch = fs::temp_directory_path() / ("luxi-fuzz-seeds-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  for (int files = 1; files <= 3; ++files) {
    const std::string csv = (scratch / "export.csv").string();
    std::ofstream(csv, std::ios::binary | std::ios::trunc);
    exporting::startRecord(scratch.string());
    for (int k = 0; k < files * 2; ++k) {
      const Item& item = c.items[static_cast<std::size_t>(files * 7 + k)];
      exporting::FieldValues values;
      values[0] = item.title;
      values[7] = item.price;
      values[20] = item.description.substr(0, 200);
      exporting::appendWrittenItem(csv, scratch.string(), exporting::csvLine(values), itemAddress(item, H));
    }
    write(folder / "export_record" / ("record-" + std::to_string(files)),
          readAll(csv) + '\0' + readAll(exporting::recordPath(scratch.string())));
  }
  fs::remove_all(scratch);
  return 0;
}
