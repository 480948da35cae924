#pragma once
// Checking a bulk-upload CSV before it is uploaded: any 40-column file (ours or another tool's),
// its picture folder and, when it describes the file, the export record beside the pictures. Each
// finding names the line on which its row starts and the column, so a seller can go straight to it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace luxi::exporting {

enum class FindingKind {
  // Problems: the upload would fail or lose something.
  kCellCount,         // `detail`: the number of cells
  kUndecodable,       // the cell is not GBK text
  kLineBreak,         // a line break inside a quoted cell
  kDuplicate,         // `otherLine`: the line it repeats (equal apart from 新图片, or the same item)
  kPictureMissing,    // `detail`: the picture's name
  kPictureEmpty,      // `detail`: the picture's name
  kPictureNotJpeg,    // `detail`: the picture's name
  kPictureLeftOut,    // `otherLine`: the picture's position (1 first), `detail`: its address (GBK)
  kTitleEmpty,
  kTitleTooLong,      // `detail`: its length in bytes
  kPriceNotNumber,    // `detail`: the cell (GBK)
  kQuantityNotWhole,  // `detail`: the cell (GBK)
  // Notices: worth a look, but the file is sound.
  kNoPicture,         // no picture; `otherLine` 1 when the record tells none was left out (its
                      // page had none)
  kUnknownCondition,  // `detail`: the 新旧程度 cell (GBK)
  kPriceAtFloor,      // 0.01, where the record's export rules keep prices from going lower:
                      // `detail` the rules' settings, space-separated (GBK)
};

bool isProblem(FindingKind kind);

struct Finding {
  int line = 0;        // the line on which the row starts; the header is line 1
  std::string column;  // the header's name of the column (GBK); empty for the whole line
  FindingKind kind = FindingKind::kCellCount;
  std::string detail;
  int otherLine = 0;   // see the kinds
  bool operator==(const Finding&) const = default;
};

// The title may hold at most this many bytes (GBK) for the marketplace.
inline constexpr std::size_t kMaxTitleBytes = 60;

// What the export writes in 新旧程度 for 全新 and 二手.
inline constexpr std::string_view kConditionNew = "0", kConditionUsed = "1";

// Checks the CSV `csv` (bytes), with the pictures its 新图片 cells name looked for in
// `pictureFolder` and the record text `record` (empty: none) used when it describes this CSV.
// Findings come in the order of the lines.
std::vector<Finding> checkCsv(std::string_view csv, const std::string& pictureFolder,
                              std::string_view record = {});

// Checks the file `csvPath` with its pictures in `pictureFolder` and the record there. Nothing
// when the CSV cannot be read.
std::optional<std::vector<Finding>> checkCsvFile(const std::string& csvPath, const std::string& pictureFolder);

}  // namespace luxi::exporting
