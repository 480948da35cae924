#include "export/csv_check.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <unordered_map>

#include "export/export_files.h"
#include "export/export_record.h"
#include "export/field_rules.h"
#include "export/picture_names.h"
#include "text/gbk.h"

namespace luxi::exporting {
namespace {

namespace fs = std::filesystem;

// A row as the upload tool reads it: cells split at commas outside quotes, quotes undone.
struct Row {
  int line = 0;
  std::vector<std::string> cells;
  bool trailingComma = false;
  int breakCell = -1;  // the first cell holding a line break, -1 when none
};

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// Reads the row starting at `i` (on line `line`), leaving `i` after its line break and `line` on
// the next row's line. A CR LF pair, a lone LF and a lone CR each end a line. GBK's second bytes
// are never a comma, quote, CR or LF, so bytes can be read one at a time.
Row readRow(std::string_view csv, std::size_t& i, int& line) {
  Row row;
  row.line = line;
  const auto skipBreak = [&] {
    i += csv[i] == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n' ? 2 : 1;
    ++line;
  };
  for (;;) {
    std::string cell;
    if (i < csv.size() && csv[i] == '"') {
      for (++i; i < csv.size();) {
        if (csv[i] == '"') {
          if (i + 1 < csv.size() && csv[i + 1] == '"') {
            cell += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (isLineBreak(csv[i])) {
          if (row.breakCell < 0) row.breakCell = static_cast<int>(row.cells.size());
          const std::size_t from = i;
          skipBreak();
          cell.append(csv.substr(from, i - from));
          continue;
        }
        cell += csv[i++];
      }
    }
    // Unquoted text, or what follows a closing quote before the comma.
    while (i < csv.size() && csv[i] != ',' && !isLineBreak(csv[i])) cell += csv[i++];
    row.cells.push_back(std::move(cell));
    if (i < csv.size() && csv[i] == ',') {
      ++i;
      if (i >= csv.size() || isLineBreak(csv[i])) {
        row.trailingComma = true;
        break;
      }
      continue;
    }
    break;
  }
  if (i < csv.size()) skipBreak();
  return row;
}

// 40 cells, each followed by a comma, or 40 cells (the last of them maybe empty).
bool hasAllCells(const Row& row) {
  const std::size_t n = row.cells.size();
  return n == kColumnCount || (row.trailingComma && n + 1 == kColumnCount);
}

bool isGbk(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) continue;
    if (b == 0x80 || b == 0xFF || i + 1 >= text.size()) return false;
    const auto second = static_cast<unsigned char>(text[++i]);
    if (!((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE))) return false;
  }
  return true;
}

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Digits with at most one decimal point between digits, not all of them zero.
bool isPositiveNumber(std::string_view s) {
  const std::size_t dot = s.find('.');
  if (dot == std::string_view::npos ? !isDigits(s) : !isDigits(s.substr(0, dot)) || !isDigits(s.substr(dot + 1)))
    return false;
  return s.find_first_of("123456789") != std::string_view::npos;
}

enum class PictureState { kGood, kMissing, kEmpty, kNotJpeg };

PictureState pictureState(const std::string& folder, const std::string& name) {
  // A name is a file name, never a path: "../x" or "a/b" names no picture of this folder.
  if (name.find('/') != std::string::npos || name == "." || name == "..") return PictureState::kMissing;
  const fs::path path = fs::path(folder) / (name + ".tbi");
  std::error_code ec;
  if (folder.empty() || !fs::is_regular_file(path, ec)) return PictureState::kMissing;
  std::ifstream in(path, std::ios::binary);
  char start[3] = {};
  in.read(start, sizeof start);
  const auto got = in.gcount();
  if (got == 0) return in.bad() ? PictureState::kMissing : PictureState::kEmpty;
  const bool jpeg = got == 3 && static_cast<unsigned char>(start[0]) == 0xFF &&
                    static_cast<unsigned char>(start[1]) == 0xD8 && static_cast<unsigned char>(start[2]) == 0xFF;
  return jpeg ? PictureState::kGood : PictureState::kNotJpeg;
}

// Where the columns the check reads are: by the header's name, else at their place in the layout.
struct Columns {
  std::vector<std::string> names;  // the header's, GBK
  std::size_t title = 0, condition = 3, price = 7, quantity = 9, pictures = 35;

  explicit Columns(const Row& header) : names(header.cells) {
    names.resize(kColumnCount);
    const auto place = [&](const char* utf8, std::size_t& at) {
      const std::string name = text::gbk(utf8);
      for (std::size_t k = 0; k < header.cells.size() && k < kColumnCount; ++k)
        if (header.cells[k] == name) {
          at = k;
          return;
        }
    };
    place("宝贝名称", title);
    place("新旧程度", condition);
    place("宝贝价格", price);
    place("宝贝数量", quantity);
    place("新图片", pictures);
  }
};

// A price at 0.01 that the export's rules set there: the mark-up took it to nothing or below.
template <typename Tell>
void noticePriceAtFloor(const ExportRules& rules, const std::string& price, Tell tell) {
  if (!rules.changesPrices() || priceCents(price) != 1) return;
  std::string settings;
  for (const std::string& s : ruleSettings(rules)) settings += (settings.empty() ? "" : " ") + s;
  tell(text::gbk(settings));
}

}  // namespace

bool isProblem(FindingKind kind) {
  return kind != FindingKind::kNoPicture && kind != FindingKind::kUnknownCondition &&
         kind != FindingKind::kPriceAtFloor;
}

std::vector<Finding> checkCsv(std::string_view csv, const std::string& pictureFolder, std::string_view record) {
  std::vector<Finding> findings;
  std::size_t i = 0;
  int line = 1;
  const Row headerRow = readRow(csv, i, line);
  if (!hasAllCells(headerRow))
    findings.push_back({1, {}, FindingKind::kCellCount, std::to_string(headerRow.cells.size())});
  const Columns columns(headerRow);

  // The record counts only when it describes this CSV: its entries are this file's lines.
  std::optional<WrittenItems> written;
  if (!record.empty()) written = matchRecord(csv, record, csv.substr(0, i));
  std::unordered_map<std::string, std::vector<const MissingPicture*>> leftOut;
  if (written)
    for (const MissingPicture& m : written->missing) leftOut[m.itemKey].push_back(&m);

  std::unordered_map<std::string, int> sameText, sameItem;
  std::size_t dataRow = 0;
  while (i < csv.size()) {
    const Row row = readRow(csv, i, line);
    if (row.cells.size() == 1 && row.cells[0].empty() && !row.trailingComma) continue;  // a blank line
    const std::size_t index = dataRow++;
    const auto add = [&](std::size_t column, FindingKind kind, std::string detail = {}, int other = 0) {
      findings.push_back({row.line, column < kColumnCount ? columns.names[column] : std::string(), kind,
                          std::move(detail), other});
    };
    constexpr std::size_t kWholeLine = kColumnCount;
    if (row.breakCell >= 0) add(static_cast<std::size_t>(row.breakCell), FindingKind::kLineBreak);
    if (!hasAllCells(row)) {
      add(kWholeLine, FindingKind::kCellCount, std::to_string(row.cells.size()));
      continue;  // its cells are not where the header says: nothing more can be told
    }
    std::vector<std::string> cells = row.cells;
    cells.resize(kColumnCount);
    for (std::size_t k = 0; k < kColumnCount; ++k)
      if (!isGbk(cells[k])) add(k, FindingKind::kUndecodable);

    // The same item twice: the same line apart from its pictures, or the record's same item.
    std::string withoutPictures;
    for (std::size_t k = 0; k < kColumnCount; ++k) withoutPictures += (k == columns.pictures ? "" : cells[k]) + '\0';
    const std::string key = written && index < written->links.size() ? itemKey(written->links[index]) : "";
    if (const auto [at, isNew] = sameText.emplace(withoutPictures, row.line); !isNew)
      add(kWholeLine, FindingKind::kDuplicate, {}, at->second);
    else if (!key.empty())
      if (const auto [item, isNewItem] = sameItem.emplace(key, row.line); !isNewItem)
        add(kWholeLine, FindingKind::kDuplicate, {}, item->second);

    const std::string& title = cells[columns.title];
    if (title.empty())
      add(columns.title, FindingKind::kTitleEmpty);
    else if (title.size() > kMaxTitleBytes)
      add(columns.title, FindingKind::kTitleTooLong, std::to_string(title.size()));
    if (const std::string& condition = cells[columns.condition];
        condition != kConditionNew && condition != kConditionUsed)
      add(columns.condition, FindingKind::kUnknownCondition, condition);
    if (!isPositiveNumber(cells[columns.price])) add(columns.price, FindingKind::kPriceNotNumber, cells[columns.price]);
    else if (written) noticePriceAtFloor(written->rules, cells[columns.price], [&](std::string rules) {
      add(columns.price, FindingKind::kPriceAtFloor, std::move(rules));
    });
    if (!isDigits(cells[columns.quantity])) add(columns.quantity, FindingKind::kQuantityNotWhole, cells[columns.quantity]);

    const auto names = pictureEntryNames(cells[columns.pictures]);
    for (const std::string& name : names) {
      switch (pictureState(pictureFolder, name)) {
        case PictureState::kGood: break;
        case PictureState::kMissing: add(columns.pictures, FindingKind::kPictureMissing, name); break;
        case PictureState::kEmpty: add(columns.pictures, FindingKind::kPictureEmpty, name); break;
        case PictureState::kNotJpeg: add(columns.pictures, FindingKind::kPictureNotJpeg, name); break;
      }
    }
    const auto missing = key.empty() ? leftOut.end() : leftOut.find(key);
    if (missing != leftOut.end())
      for (const MissingPicture* m : missing->second)
        add(columns.pictures, FindingKind::kPictureLeftOut, m->address, m->position);
    else if (names.empty())
      add(columns.pictures, FindingKind::kNoPicture, {}, !key.empty());
  }
  return findings;
}

std::optional<std::vector<Finding>> checkCsvFile(const std::string& csvPath, const std::string& pictureFolder) {
  const auto csv = readWholeFile(csvPath);
  if (!csv) return std::nullopt;
  const auto record = pictureFolder.empty() ? std::nullopt : readRecordFor(*csv, pictureFolder);
  return checkCsv(*csv, pictureFolder, record ? std::string_view(*record) : std::string_view());
}

}  // namespace luxi::exporting
