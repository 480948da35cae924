#include "export/item_capture.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "export/csv_line.h"
#include "export/export_files.h"
#include "export/export_run.h"
#include "export/item_details.h"
#include "export/picture_download.h"
#include "export/picture_names.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "text/gbk.h"
#include "text/pattern.h"
#include "text/references.h"
#include "text/text.h"
#include "web/timed_fetch.h"

namespace luxi::exporting {
namespace {

// Column indexes (0-based) of the values item capture sets itself.
enum : std::size_t {
  kTitle = 0,         // 宝贝名称
  kCondition = 3,     // 新旧程度
  kProvince = 4,      // 省 (first the item-info page address)
  kCity = 5,          // 城市
  kValidity = 10,     // 有效期
  kShippingBearer = 11,
  kSurfaceMail = 12,  // 平邮
  kEms = 13,
  kExpress = 14,      // 快递
  kDescription = 24,  // 宝贝描述 (first the description page address)
  kProperties = 26,   // 宝贝属性
  kPictures = 35,     // 新图片
  kSaleCombination = 36,
  kSaleAliases = 39,
};

// Saves the item's good pictures (the 400x400 forms of its thumbnails) into `saved` and returns
// their 新图片 entries, positions counting only the pictures kept; false when a file could not be
// written.
bool savePictures(const std::string& page, const std::string& folder, const std::string& title,
                  std::vector<std::string>& saved, std::string& entries) {
  static const text::Pattern thumbnails(R"~(class="tb-pic tb-s40".*?src="(.*?)")~");
  static const std::string kLeftOut = text::gbk("  宝贝图片下载失败，已略过：");
  int kept = 0;
  for (const auto& m : text::searchAll(thumbnails, page)) {
    const std::string address = text::replaceAll(text::subMatchText(m, page, 1), "40x40", "400x400");
    const std::string bytes = downloadPicture(address);
    if (bytes.empty()) {
      // One dead picture never holds the item back: it goes without it, and the log says so.
      shell::windowState().runLog().addLine(shell::LogIcon::Error, title + kLeftOut + address);
      continue;
    }
    const std::string name = claimPictureName(shell::sharedState().usedPictureNames);
    const std::string path = (std::filesystem::path(folder) / (name + ".tbi")).string();
    if (!writeWholeFile(path, bytes)) return false;
    saved.push_back(path);
    entries += name + ":0:" + std::to_string(kept++) + ":|;";
  }
  return true;
}

// A capture that gives its row back leaves no pictures behind: the row's next capture saves them
// anew, and the folder holds only pictures the export file names.
CaptureResult givenBack(const std::vector<std::string>& savedPictures) {
  std::error_code ignored;
  for (const std::string& path : savedPictures) std::filesystem::remove(path, ignored);
  return {CaptureOutcome::kGivenBack, {}};
}

std::string cleanDescription(std::string d) {
  d = text::replaceAll(d, "\r\n", " ");
  d = text::replaceAll(d, "\\", " ");
  d = text::replaceAll(d, "\n", " ");
  return text::replaceAll(d, "\r", " ");
}

}  // namespace

std::string downloadForCapture(const std::string& address) {
  if (address.empty()) return {};
  web::FetchOptions options;
  options.cookieText = "1";
  return web::fetchGoodReply(address, options);
}

std::string fetchItemPage(const std::string& address, int row) {
  std::string page(text::textOf(downloadForCapture(address)));
  if (page.empty()) giveRowBack(row);
  return page;
}

CaptureResult captureItem(int row, const std::string& pictureFolder) {
  FieldValues v;
  v[kValidity] = "7";

  const shell::ItemList& items = shell::windowState().itemList();
  const std::string link = items.text(row, shell::ItemList::kLink);
  const std::string page = fetchItemPage(link, row);
  if (page.empty()) return {CaptureOutcome::kGivenBack, {}};

  const auto rules = shell::sharedState().fieldRules();
  for (std::size_t i = 0; i < rules->patterns.size() && i < v.size(); ++i)
    if (!rules->patterns[i].empty()) v[i] = text::extract(page, rules->patterns[i], 1);

  // The name heading writes the title as HTML; the new listing carries the characters.
  v[kTitle] = text::readableText(v[kTitle]);

  static const std::string kNew = text::gbk("全新"), kUsed = text::gbk("二手");
  if (v[kCondition] == kNew)
    v[kCondition] = "0";
  else if (v[kCondition] == kUsed)
    v[kCondition] = "1";

  std::vector<std::string> saved;
  if (!savePictures(page, pictureFolder, items.text(row, shell::ItemList::kTitle), saved, v[kPictures]))
    return {CaptureOutcome::kWriteFailed, {}};

  v[kSaleCombination] =
      saleCombinationText(text::extract(page, R"~("valItemInfo":(\{.*? \}))~", 1));
  v[kSaleAliases] = salePropertyAliases(page);
  v[kProperties] = text::extract(page, "&skuPvPairs=(.*?)&", 1);

  // The 宝贝描述 rule has read the description page's address from the item page. A page that
  // names none has no description; one that names a page we cannot read gives the row back, so an
  // error page never becomes the description.
  std::string descriptionPage;
  if (!v[kDescription].empty()) {
    descriptionPage = fetchItemPage(v[kDescription], row);
    if (descriptionPage.empty()) return givenBack(saved);
  }
  v[kDescription] = cleanDescription(text::extract(descriptionPage, "var desc='(.*)';", 1));

  const std::string infoPage = fetchItemPage(v[kProvince], row);
  if (infoPage.empty()) return givenBack(saved);

  const Shipping shipping = readShipping(infoPage);
  v[kShippingBearer] = shipping.bearer;
  v[kSurfaceMail] = shipping.surface;
  v[kEms] = shipping.ems;
  v[kExpress] = shipping.express;

  const Place place = splitLocation(text::extract(infoPage, "location:'(.*?)',", 1));
  v[kProvince] = place.province;
  v[kCity] = place.city;

  return {CaptureOutcome::kLine, csvLine(v)};
}

}  // namespace luxi::exporting
