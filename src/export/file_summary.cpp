/*
 * Summarizes an export file from its record and the part of the CSV that record covers.
 * picturesCell pulls the 新图片 cell out of one line, and summarizeFile walks the record's links in
 * step with the CSV lines after the header, sorting the items and then listing the list keys the
 * file lacks. When the record or CSV cannot be read, or the CSV is shorter than the record's
 * length, the summary stays unknown and every list key counts as not in the file.
 */
#include "export/file_summary.h"

#include <unordered_set>

#include "export/export_files.h"
#include "export/field_rules.h"

namespace luxi::exporting {
namespace {

// With 40 columns in field-rule order, 新图片 is column 36.
constexpr std::size_t kPicturesColumn = 35;  // 新图片, 0-based

}  // namespace

std::string picturesCell(std::string_view line) {
  std::size_t cell = 0, i = 0;
  while (i < line.size()) {
    std::string value;
    if (line[i] == '"') {
      // A quoted cell: "" stands for one quote; the cell ends at the lone closing quote.
      for (++i; i < line.size(); ++i) {
        if (line[i] != '"') {
          value += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          value += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    }
    while (i < line.size() && line[i] != ',' && line[i] != '\r' && line[i] != '\n') value += line[i++];
    if (cell == kPicturesColumn) return value;
    // A line that ends before cell 35 yields an empty cell.
    if (i >= line.size() || line[i] != ',') break;
    ++i;
    ++cell;
  }
  return {};
}

FileSummary summarizeFile(const std::string& csvPath, const std::string& pictureFolder,
                          const std::string& header, const std::vector<std::string>& listKeys) {
  FileSummary summary;
  const auto written = readRecord(csvPath, pictureFolder, header);
  const auto csv = written ? readWholeFile(csvPath) : std::nullopt;
  if (!written || !csv || csv->size() < written->csvLength) {
    summary.notInFile = listKeys;
    return summary;
  }
  summary.known = true;
  summary.items = static_cast<int>(written->links.size());
  summary.missing = written->missing;
  std::unordered_set<std::string> leftOut, inFile;
  for (const MissingPicture& m : written->missing) leftOut.insert(m.itemKey);
  // The record's entries stand in the order of the lines, one line each.
  const std::string_view lines = std::string_view(*csv).substr(0, written->csvLength).substr(header.size());
  std::size_t at = 0;
  for (const std::string& link : written->links) {
    const std::size_t end = lines.find("\r\n", at);
    const std::string_view line = lines.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? lines.size() : end + 2;
    const std::string key = itemKey(link);
    inFile.insert(key);
    // An empty cell wins: such an item goes to withoutPictures even if the record lists pictures
    // left out for it.
    if (picturesCell(line).empty())
      summary.withoutPictures.push_back(link);
    else if (leftOut.count(key))
      summary.missingSome.push_back(link);
  }
  for (const std::string& key : listKeys)
    if (!inFile.count(key)) summary.notInFile.push_back(key);
  return summary;
}

}  // namespace luxi::exporting
