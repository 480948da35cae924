// The CSV check on small files: how rows, cells and lines are read, whatever tool wrote the file.
// The findings of a damaged real export are shown end to end by `luxi check` (tests/app).

#include "export/csv_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "export/csv_line.h"
#include "export/field_rules.h"
#include "support/files.h"
#include "text/gbk.h"

namespace luxi::exporting {
namespace {

namespace fs = std::filesystem;

const std::string& header() {
  static const std::string h = buildFieldRules().csvHeader;
  return h;
}
const std::string kTitleColumn = text::gbk("宝贝名称"), kPriceColumn = text::gbk("宝贝价格"),
                  kPicturesColumn = text::gbk("新图片");

// A sound line: a title, 全新, a price, a quantity and one picture, "p" (present in the fixture's
// folder).
FieldValues soundValues() {
  FieldValues v;
  v[0] = "t";
  v[3] = "0";
  v[7] = "1.00";
  v[9] = "1";
  v[35] = "p:0:0:|;";
  return v;
}
std::string soundLine() { return csvLine(soundValues()); }
std::string lineWith(std::size_t column, const std::string& value) {
  FieldValues v = soundValues();
  v[column] = value;
  return csvLine(v);
}

}  // namespace

// For readable failures.
void PrintTo(const Finding& f, std::ostream* os) {
  *os << f.line << " [" << text::utf8FromGbk(f.column) << "] kind " << static_cast<int>(f.kind) << " \""
      << text::utf8FromGbk(f.detail) << "\" " << f.otherLine;
}

namespace {

class CsvCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("luxi-check-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "pictures");
    test_support::writeFile(dir / "pictures" / "p.tbi", "\xFF\xD8\xFF\xE0jpeg");
    test_support::writeFile(dir / "outside.tbi", "\xFF\xD8\xFF\xE0jpeg");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<Finding> check(const std::string& csv) const { return checkCsv(csv, (dir / "pictures").string()); }
  fs::path dir;
};

TEST_F(CsvCheck, ReadsRowsAsTheUploadToolDoesAndNamesTheLineEachStartsOn) {
  const std::string sound = soundLine();
  // Other items, each in another form: 40 cells without a comma after the last, an LF line end.
  const std::string other = lineWith(0, "u"), noComma = other.substr(0, other.size() - 3) + "\r\n";
  const std::string another = lineWith(0, "v"), lf = another.substr(0, another.size() - 2) + "\n";
  const std::string last = lineWith(0, "w");
  const std::string badPrice = lineWith(7, "x");
  // A quoted title holding a comma, doubled quotes and a line break: one row over two lines.
  const std::string brokenTitle = "\"a,\"\"b\"\"\r\nc\"" + sound.substr(sound.find(','));
  struct Case {
    const char* what;
    std::string csv;
    std::vector<Finding> findings;
  } cases[] = {
      {"sound lines of either form, CR LF or LF", header() + sound + noComma + lf + last.substr(0, last.size() - 2), {}},
      {"a blank line is no row", header() + sound + "\r\n" + badPrice, {{4, kPriceColumn, FindingKind::kPriceNotNumber, "x"}}},
      {"a row over two lines, the next row on the line after",
       header() + brokenTitle + badPrice,
       {{2, kTitleColumn, FindingKind::kLineBreak, ""}, {4, kPriceColumn, FindingKind::kPriceNotNumber, "x"}}},
      {"a lone CR ends a line", header() + sound.substr(0, sound.size() - 2) + "\r" + badPrice,
       {{3, kPriceColumn, FindingKind::kPriceNotNumber, "x"}}},
      {"39 cells and a comma are 40, the last empty; 38 and a comma are not",
       header() + sound.substr(0, sound.size() - 3) + "\r\n" + other.substr(0, other.size() - 4) + "\r\n",
       {{3, "", FindingKind::kCellCount, "38"}}},
      {"the header's cells are counted too", header().substr(0, header().size() - 2) + ",x\r\n" + sound,
       {{1, "", FindingKind::kCellCount, "41"}}},
      {"a quote never closed swallows the rest",
       header() + "\"open" + sound.substr(sound.find(',')) + sound, {{2, kTitleColumn, FindingKind::kLineBreak, ""}, {2, "", FindingKind::kCellCount, "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check(c.csv), c.findings);
  }
}

TEST_F(CsvCheck, JudgesTextNumbersAndPictureNamesByTheirBytes) {
  struct Case {
    std::size_t column;
    std::string value;
    std::vector<FindingKind> kinds;
  } cases[] = {
      // A GBK character whose second byte is "\" or "@" is one character; 0x80, 0xFF and a first
      // byte without its second are no GBK.
      {0, text::gbk("表") + text::gbk("宝"), {}},
      {0, "\x95\\\x81@", {}},
      {0, "a\x80", {FindingKind::kUndecodable}},
      {0, "a\x81", {FindingKind::kUndecodable}},
      {0, std::string(60, 'a'), {}},
      {0, std::string(61, 'a'), {FindingKind::kTitleTooLong}},
      {7, "12", {}},
      {7, "0.01", {}},
      {7, "0.00", {FindingKind::kPriceNotNumber}},
      {7, "-1", {FindingKind::kPriceNotNumber}},
      {7, ".5", {FindingKind::kPriceNotNumber}},
      {7, "1.", {FindingKind::kPriceNotNumber}},
      {7, "1.2.3", {FindingKind::kPriceNotNumber}},
      {7, "", {FindingKind::kPriceNotNumber}},
      {9, "0", {}},
      {9, "", {FindingKind::kQuantityNotWhole}},
      {9, "-3", {FindingKind::kQuantityNotWhole}},
      {3, "1", {}},
      {3, "", {FindingKind::kUnknownCondition}},
      // A name is a file of the folder, never a path out of it.
      {35, "../outside:0:0:|;", {FindingKind::kPictureMissing}},
      {35, "p:0:0:|;p:0:1:|;", {}},
      {35, "", {FindingKind::kNoPicture}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + " " + text::utf8FromGbk(c.value));
    std::vector<FindingKind> kinds;
    for (const Finding& f : check(header() + lineWith(c.column, c.value))) kinds.push_back(f.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
}

}  // namespace
}  // namespace luxi::exporting
