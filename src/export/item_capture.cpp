#include "export/item_capture.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "export/csv_line.h"
#include "export/export_files.h"
#include "export/field_rules.h"
#include "export/item_details.h"
#include "export/item_pages.h"
#include "export/picture_download.h"
#include "export/picture_names.h"
#include "text/gbk.h"
#include "text/pattern.h"
#include "text/references.h"
#include "text/text.h"
#include "web/page_fetcher.h"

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

// Saves the item's pictures (the 400x400 forms of its thumbnails) into `result.pictureFiles` and
// returns their 新图片 entries, positions counting only the pictures kept. A picture that still
// fails after its own tries, whatever the fault, is left out and kept in `result.missing`: a
// picture never costs its item. False when a picture file could not be written.
bool savePictures(const std::string& page, const std::string& folder, exporting::TextSet& usedNames,
                  const std::string& key, std::string& entries, CaptureResult& result) {
  int kept = 0, position = 0;
  const auto found = pictureAddresses(page);
  // The marketplace publishes no item without a main picture: the run tells the seller.
  result.noPictures = found.empty();
  for (const std::string& address : found) {
    ++position;
    const web::PageRead picture = downloadPicture(address);
    if (!picture.read()) {
      result.missing.push_back({key, position, address, web::whyNotRead(picture)});
      continue;
    }
    const std::string name = claimPictureName(usedNames);
    const std::string path = (std::filesystem::path(folder) / (name + ".tbi")).string();
    if (!writeWholeFile(path, picture.body)) return false;
    result.pictureFiles.push_back(path);
    entries += pictureEntry(name, kept++);
  }
  return true;
}

// Why a page read came to nothing, as the run takes it; nothing when it is the page.
std::optional<CaptureResult> notRead(const web::PageRead& read, const std::string& address) {
  CaptureResult result;
  if (read.outcome == web::ReadOutcome::refusedAddress) {
    // An address off the marketplace's hosts stays off them: no later try could read it.
    result.transient = false;
    result.why = text::gbk("地址不属于市场");
    result.address = address;
    return result;
  }
  if (read.outcome == web::ReadOutcome::itemGone) {
    // The marketplace says the item is gone: no later try could capture it.
    result.transient = false;
    result.why = web::whyNotRead(read);
    result.address = address;
    return result;
  }
  if (web::stopsTheRun(read)) {
    result.outcome = CaptureOutcome::kBlocked;
    result.verification = read.outcome == web::ReadOutcome::verificationPage;
    return result;
  }
  if (read.read() && !text::textOf(read.body).empty()) return std::nullopt;
  // A page whose text ends before its first byte is none.
  result.why = web::whyNotRead(read);
  return result;
}

// Reads one page of the item into `page`; what the capture came to when it could not. A capture
// that ends there leaves no pictures behind: the row's next capture saves them anew, and the
// folder holds only pictures the export file names.
std::optional<CaptureResult> readItemPage(const std::string& address, const web::ReadPolicy& policy,
                                          const std::vector<std::string>& savedPictures, std::string& page) {
  web::PageRead read = readForCapture(address, policy);
  auto failed = notRead(read, address);
  if (!failed) {
    page = std::move(read.body);
    page.resize(text::textOf(page).size());
    return std::nullopt;
  }
  std::error_code ignored;
  for (const std::string& path : savedPictures) std::filesystem::remove(path, ignored);
  return failed;
}

std::string cleanDescription(std::string d) {
  d = text::replaceAll(d, "\r\n", " ");
  d = text::replaceAll(d, "\\", " ");
  d = text::replaceAll(d, "\n", " ");
  return text::replaceAll(d, "\r", " ");
}

}  // namespace

CaptureResult captureItem(const std::string& link, const std::string& pictureFolder,
                          exporting::TextSet& usedPictureNames, const ExportRules& exportRules) {
  FieldValues v;
  v[kValidity] = "7";

  if (link.empty()) {
    // Nothing to download, now or later: trying again would only loop.
    CaptureResult result;
    result.transient = false;
    result.why = text::gbk("没有宝贝链接");
    return result;
  }
  std::string page;
  if (auto failed = readItemPage(link, capturePolicy(CapturePage::item), {}, page)) return std::move(*failed);

  const auto rules = exporting::fieldRules();
  for (std::size_t i = 0; i < rules->patterns.size() && i < v.size(); ++i)
    if (!rules->patterns[i].empty()) v[i] = text::extract(page, rules->patterns[i], 1);

  // The name heading writes the title as HTML; the new listing carries the characters.
  v[kTitle] = text::readableText(v[kTitle]);

  static const std::string kNew = text::gbk("全新"), kUsed = text::gbk("二手");
  if (v[kCondition] == kNew)
    v[kCondition] = "0";
  else if (v[kCondition] == kUsed)
    v[kCondition] = "1";

  CaptureResult result;
  if (!savePictures(page, pictureFolder, usedPictureNames, itemKey(link), v[kPictures], result)) {
    CaptureResult failed;
    failed.outcome = CaptureOutcome::kWriteFailed;
    return failed;
  }
  const std::vector<std::string>& saved = result.pictureFiles;

  v[kSaleCombination] =
      saleCombinationText(text::extract(page, R"~("valItemInfo":(\{.*? \}))~", 1));
  v[kSaleAliases] = salePropertyAliases(page);
  v[kProperties] = text::extract(page, "&skuPvPairs=(.*?)&", 1);

  // The 宝贝描述 rule has read the description page's address from the item page. A page that
  // names none has no description; one that names a page we cannot read costs the line, so an
  // error page never becomes the description.
  std::string descriptionPage;
  if (!v[kDescription].empty())
    if (auto failed = readItemPage(v[kDescription], capturePolicy(CapturePage::description), saved, descriptionPage))
      return std::move(*failed);
  v[kDescription] =
      cleanDescription(text::subMatchText(text::search(descriptionPattern(), descriptionPage), descriptionPage, 1));

  std::string infoPage;
  if (auto failed = readItemPage(v[kProvince], capturePolicy(CapturePage::itemInfo), saved, infoPage))
    return std::move(*failed);

  const Shipping shipping = readShipping(infoPage);
  v[kShippingBearer] = shipping.bearer;
  v[kSurfaceMail] = shipping.surface;
  v[kEms] = shipping.ems;
  v[kExpress] = shipping.express;

  const Place place =
      splitLocation(text::subMatchText(text::search(locationPattern(), infoPage), infoPage, 1));
  v[kProvince] = place.province;
  v[kCity] = place.city;

  result.outcome = CaptureOutcome::kLine;
  if (applyRules(exportRules, v).titleCut) result.cutTitle = v[kTitle];
  result.line = csvLine(v);
  return result;
}

}  // namespace luxi::exporting
