// `luxi check` end to end: the real program on damaged copies of one real export from the local
// marketplace, each copy holding one fault, and the export itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/command_test.h"
#include "export/csv_line.h"
#include "export/export_files.h"
#include "export/export_record.h"
#include "export/field_rules.h"
#include "market/catalogue.h"
#include "support/export_file.h"
#include "support/luxi_process.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::app {
namespace {

namespace fs = std::filesystem;
using market::catalogue;
using market::Item;
using test_support::Ended;
using test_support::Luxi;
using test_support::readFile;
using test_support::writeFile;

// Zero-based cell indexes in a data line: the title, the condition, the price, the quantity and
// the pictures cell, whose headers the findings name.
constexpr std::size_t kTitle = 0, kCondition = 3, kPrice = 7, kQuantity = 9, kPictures = 35;

// Three items with at least two pictures each, titles the tests can find in the output.
std::vector<const Item*> pickItems() {
  std::vector<const Item*> items;
  std::set<std::string> titles;
  for (const Item& item : catalogue().items) {
    // Titles with a comma, quote or backslash are skipped so the CSV writes them as they are, and
    // so is a title already taken; exportItems asserts that three were found.
    if (item.pictures < 2 || item.readTitle.find_first_of(",\"\\") != std::string::npos ||
        !titles.insert(item.readTitle).second)
      continue;
    items.push_back(&item);
    if (items.size() == 3) break;
  }
  return items;
}

class CheckCommand : public test_support::CommandTest {
 protected:
  fs::path csv() const { return dir / "商品.csv"; }
  fs::path pictures() const { return dir / "商品"; }
  const std::string& header() const {
    static const std::string h = exporting::buildFieldRules().csvHeader;
    return h;
  }

  // Exports the items into 商品.csv and keeps the files as they came out.
  void exportItems() {
    std::string ids;
    for (const Item* item : pickItems()) ids += item->id + " ";
    Luxi luxi(dir, {"export", "--links", ids, "--out", csv().string()}, options());
    const Ended ended = luxi.wait();
    ASSERT_TRUE(ended.exited);
    ASSERT_EQ(ended.status, 0) << luxi.err();
    cleanCsv = readFile(csv());
    cleanRecord = readFile(exporting::recordPath(pictures().string()));
    // Every file of the picture folder is kept; restore() puts back exactly these.
    for (const auto& entry : fs::directory_iterator(pictures())) cleanPictures[entry.path()] = readFile(entry.path());
    // The links the record holds, one per exported item; cases use them to write record entries
    // for the lines they replace.
    const auto written = exporting::readRecord(csv().string(), pictures().string(), header());
    ASSERT_TRUE(written);
    links = written->links;
    ASSERT_EQ(links.size(), 3u);
  }
  void restore() {
    // The folder is emptied first so that a picture a case wrote or a file it added does not
    // outlive the case.
    fs::remove_all(pictures());
    fs::create_directories(pictures());
    for (const auto& [path, bytes] : cleanPictures) writeFile(path, bytes);
    writeFile(csv(), cleanCsv);
  }

  // Data line `n` (2 is the first) of the clean export, CR LF included.
  std::string rawLine(int n) const { return csvLines(cleanCsv).at(static_cast<std::size_t>(n - 1)); }
  // The lines of a CSV, each with its CR LF.
  static std::vector<std::string> csvLines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = bytes.find("\r\n", at);
      // A last piece without CR LF is kept whole: "h\r\na\r\nb" gives "h\r\n", "a\r\n" and "b".
      lines.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at));
      at = end == std::string::npos ? bytes.size() : end + 2;
    }
    return lines;
  }
  std::string cell(int n, std::size_t column) const {
    return test_support::readExportFile(header() + rawLine(n)).lines.at(0).at(column);
  }
  // `line` with the cell of `column` replaced by `value`, written as the export writes a cell; the
  // other cells keep their bytes.
  static std::string withCell(std::string line, std::size_t column, const std::string& value) {
    std::size_t at = 0;
    // Each step moves past one cell's closing comma, so after `column` steps `at` is the first
    // byte of the wanted cell.
    for (std::size_t k = 0; k < column; ++k) at = cellEnd(line, at) + 1;
    // The span replaced runs through the cell's closing comma; the round-trip assertion in the
    // first test holds only when csvCell writes that comma too.
    return line.replace(at, cellEnd(line, at) + 1 - at, exporting::csvCell(value));
  }
  static std::size_t cellEnd(const std::string& line, std::size_t at) {
    bool quoted = false;
    for (; at < line.size(); ++at) {
      // A doubled quote flips the state twice and stays quoted, so only a comma outside quotes
      // ends a cell; with none, the line's end is returned.
      if (line[at] == '"') quoted = !quoted;
      else if (line[at] == ',' && !quoted) return at;
    }
    return at;
  }
  // The clean export with data line `n` replaced by `text` (CR LF included).
  std::string withLine(int n, const std::string& text) const {
    auto lines = csvLines(cleanCsv);
    lines[static_cast<std::size_t>(n - 1)] = text;
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
  }
  std::string withCell(int n, std::size_t column, const std::string& value) const {
    return withLine(n, withCell(rawLine(n), column, value));
  }
  // The last line and its entry replaced through the export's own append, as an export writes them.
  void replaceLastThroughRecord(const std::string& text, const std::string& link,
                                const std::vector<exporting::MissingPicture>& missing = {}) {
    // The CSV without its last line, so that appendWrittenItem adds the replacement as an export
    // adds a line.
    writeFile(csv(), cleanCsv.substr(0, cleanCsv.size() - csvLines(cleanCsv).back().size()));
    std::string record = cleanRecord;
    // A finished record ends in the nine bytes "finished\n"; they are cut before the last entry
    // can be dropped.
    ASSERT_TRUE(record.size() > 9 && record.substr(record.size() - 9) == "finished\n");
    record.resize(record.size() - 9);
    // Drops the last entry: in "...\nA\nB\n" the newline found from size - 2 is the one after A,
    // and resizing just past it leaves "...\nA\n".
    record.resize(record.rfind('\n', record.size() - 2) + 1);
    writeFile(exporting::recordPath(pictures().string()), record);
    // The new line and its entry go in together, so record and CSV agree and only the line's
    // content carries the fault.
    ASSERT_TRUE(exporting::appendWrittenItem(csv().string(), pictures().string(), text, link, missing));
  }
  fs::path firstPicture(int n) const {
    const std::string names = cell(n, kPictures);
    // The pictures cell holds "name:…;" per picture; the first name, before its first colon, plus
    // ".tbi" is the file.
    return pictures() / (names.substr(0, names.find(':')) + ".tbi");
  }

  std::string cleanCsv, cleanRecord;
  std::map<fs::path, std::string> cleanPictures;
  std::vector<std::string> links;
};

TEST_F(CheckCommand, NamesTheOneFaultOfEachDamagedCopyOfAnExportByItsLineAndColumn) {
  // exportItems asserts inside a helper, which only returns from it; this stops the test there.
  ASSERT_NO_FATAL_FAILURE(exportItems());
  // The copies are made from the export's own lines, a cell replaced and the rest left as it is.
  ASSERT_EQ(withCell(3, kPrice, cell(3, kPrice)), cleanCsv);
  const std::string pictureName = firstPicture(2).stem().string();
  // 31 GBK characters of two bytes are 62 bytes, two over the limit the finding names.
  std::string longTitle;  // 31 characters of two bytes each
  for (int k = 0; k < 31; ++k) longTitle += text::gbk("长");

  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string finding;  // LINE TAB COLUMN TAB text; empty: none
    int status;
  };
  const std::vector<Case> cases = {
      {"the export as it came out", [] {}, "", 0},
      {"a cell too many", [&] {
         std::string l = rawLine(3);
         // The line ends in ",\r\n", so "x," put before the CR LF is one more whole cell: 41.
         writeFile(csv(), withLine(3, l.insert(l.size() - 2, "x,")));
       },
       "3\t-\t41 cells instead of 40", 1},
      {"text that is not GBK", [&] { writeFile(csv(), withCell(2, kTitle, "ab\xFF")); },
       "2\t宝贝名称\ttext that is not GBK", 1},
      {"a line break inside a quoted cell", [&] {
         const std::string l = rawLine(3);
         // A quoted title holding CR LF, then the rest of the line from its first comma; the
         // reader must not take the break as a line end.
         writeFile(csv(), withLine(3, "\"a\r\nb\"" + l.substr(l.find(','))));
       },
       "3\t宝贝名称\ta line break inside the cell", 1},
      {"a line repeated with other pictures", [&] {
         writeFile(csv(), cleanCsv + withCell(rawLine(2), kPictures, cell(3, kPictures)));
       },
       "5\t-\tthe same item as line 2", 1},
      {"an item the record holds twice", [&] {
         replaceLastThroughRecord(withCell(rawLine(2), kPrice, "1.00"), links[0]);
       },
       "4\t-\tthe same item as line 2", 1},
      {"a picture missing", [&] { fs::remove(firstPicture(2)); },
       "2\t新图片\tpicture " + pictureName + " is not in the picture folder", 1},
      {"an empty picture", [&] { writeFile(firstPicture(2), ""); },
       "2\t新图片\tpicture " + pictureName + " is empty", 1},
      {"a picture that is not a JPEG", [&] { writeFile(firstPicture(2), "GIF89a"); },
       "2\t新图片\tpicture " + pictureName + " is not a JPEG", 1},
      {"a picture the record says was left out", [&] {
         const std::string names = cell(4, kPictures);
         // Keeps only the first picture entry, its ';' included, and records picture 2 of the
         // third item as left out with the address the finding quotes.
         replaceLastThroughRecord(withCell(rawLine(4), kPictures, names.substr(0, names.find(';') + 1)), links[2],
                                  {{exporting::itemKey(links[2]), 2, "http://127.0.0.1:9/p2.jpg", "refused"}});
       },
       "4\t新图片\tpicture 2 was left out by the export: http://127.0.0.1:9/p2.jpg", 1},
      {"an empty title", [&] { writeFile(csv(), withCell(2, kTitle, "")); }, "2\t宝贝名称\tthe title is empty", 1},
      {"a title over 60 bytes", [&] { writeFile(csv(), withCell(4, kTitle, longTitle)); },
       "4\t宝贝名称\tthe title has 62 bytes, over the marketplace's 60", 1},
      {"a price that is no number", [&] { writeFile(csv(), withCell(3, kPrice, text::gbk("12元"))); },
       "3\t宝贝价格\tthe price \"12元\" is not a positive number", 1},
      {"a price of nothing", [&] { writeFile(csv(), withCell(3, kPrice, "0.00")); },
       "3\t宝贝价格\tthe price \"0.00\" is not a positive number", 1},
      {"a quantity that is no whole number", [&] { writeFile(csv(), withCell(2, kQuantity, "2.5")); },
       "2\t宝贝数量\tthe quantity \"2.5\" is not a whole number", 1},
      {"a row without pictures (notice)", [&] { writeFile(csv(), withCell(3, kPictures, "")); },
       "3\t新图片\tnotice: no picture", 0},
      {"a condition the export never writes (notice)", [&] { writeFile(csv(), withCell(2, kCondition, text::gbk("九成新"))); },
       "2\t新旧程度\tnotice: \"九成新\" is neither 0 (全新) nor 1 (二手)", 0},
      {"the record of another file, ignored", [&] {
         // A record naming an item not in this CSV: the check is expected to find nothing from it.
         writeFile(exporting::recordPath(pictures().string()),
                   "luxi export record 2\nwork\t1\n5\t0123456789abcdef\thttp://a/item.htm?id=1\n");
       },
       "", 0},
      {"another tool's file: no comma after the last cell, LF line ends", [&] {
         std::string out = header();
         for (const std::string& l : csvLines(cleanCsv.substr(header().size())))
           out += l.substr(0, l.size() - 3) + "\n";
         writeFile(csv(), out);
       },
       "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the clean export, so each copy holds its own fault only.
    restore();
    c.damage();
    Luxi luxi(dir, {"check", csv().string()}, options());
    const Ended ended = luxi.wait();
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, c.status) << luxi.out() << luxi.err();
    // A notice is a finding that leaves the status 0; the count line then reads "0 problems, 1
    // notices".
    const bool problem = c.status == 1, notice = !c.finding.empty() && !problem;
    const std::string count = std::string(problem ? "1" : "0") + " problems, " + (notice ? "1" : "0") + " notices\n";
    EXPECT_EQ(luxi.out(), (c.finding.empty() ? "" : c.finding + "\n") + count);
  }
}

TEST_F(CheckCommand, SpeaksChineseUnderAChineseLocaleAndTellsAFileItCannotRead) {
  ASSERT_NO_FATAL_FAILURE(exportItems());
  fs::remove(firstPicture(3));
  auto zh = options();
  // Appended to the fixture's environment; the line and column fields stay as they are, only the
  // text changes.
  zh.env.push_back("LANG=zh_CN.UTF-8");
  {
    Luxi luxi(dir, {"check", csv().string()}, zh);
    EXPECT_EQ(luxi.wait().status, 1);
    const std::string out = luxi.out();
    EXPECT_TRUE(text::contains(out, "3\t新图片\t")) << out;
    EXPECT_FALSE(text::contains(out, "picture")) << out;
  }
  // The pictures elsewhere: --pictures names the folder.
  fs::rename(pictures(), dir / "elsewhere");
  {
    Luxi luxi(dir, {"check", csv().string(), "--pictures", (dir / "elsewhere").string()}, options());
    EXPECT_EQ(luxi.wait().status, 1);
    EXPECT_EQ(luxi.out().rfind("3\t新图片\tpicture ", 0), 0u) << luxi.out();
  }
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"check", (dir / "none.csv").string()}, 2},
               {{"check", dir.string()}, 2},
               {{"check"}, 2},
               {{"check", "--shop", "x"}, 2},
               {{"check", "--help"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Luxi luxi(dir, c.args, options());
    const Ended ended = luxi.wait();
    EXPECT_EQ(ended.status, c.status) << luxi.err();
    EXPECT_EQ(luxi.out().empty(), c.status != 0);
  }
}

TEST_F(CheckCommand, FetchMissingFetchesWhatAnExportLeftOutThenChecksAndRefusesAFileAnExportWrites) {
  const auto items = pickItems();
  std::string ids;
  for (const Item* item : items) ids += item->id + " ";
  // Picture 1 of the first item is not found for the whole export, so the export leaves it out and
  // ends with status 1.
  server.addRule({market::PageKind::Picture, items[0]->id, 1, market::Failure::NotFound});
  {
    Luxi luxi(dir, {"export", "--links", ids, "--out", csv().string()}, options());
    EXPECT_EQ(luxi.wait().status, 1) << luxi.err();  // a picture left out
  }
  server.clearRules();
  const std::string leftOut = "\t新图片\tpicture 1 was left out by the export: ";
  {
    Luxi luxi(dir, {"check", csv().string()}, options());
    EXPECT_EQ(luxi.wait().status, 1);
    EXPECT_TRUE(text::contains(luxi.out(), leftOut)) << luxi.out();
  }
  const std::string before = readFile(csv());
  {
    exporting::ExportFileLock exporting;
    ASSERT_EQ(exporting.take(csv().string()), exporting::ExportFileLock::Taken::kYes);
    server.clearRequests();
    Luxi luxi(dir, {"check", csv().string(), "--fetch-missing"}, options());
    EXPECT_EQ(luxi.wait().status, 1);
    EXPECT_TRUE(text::contains(luxi.err(), "another export is writing")) << luxi.err();
    // Refused before any request: the server counted none since clearRequests, and the CSV is byte
    // for byte unchanged.
    EXPECT_EQ(server.count(), 0u);
    EXPECT_EQ(readFile(csv()), before);
  }
  // The lock is released at the end of the block above; now the missing picture is fetched, the
  // file checked again, and nothing is left to find.
  Luxi luxi(dir, {"check", csv().string(), "--fetch-missing"}, options());
  EXPECT_EQ(luxi.wait().status, 0) << luxi.out() << luxi.err();
  EXPECT_EQ(luxi.out(), "0 problems, 0 notices\n");
  EXPECT_TRUE(text::contains(luxi.err(), "fetched " + items[0]->id + " picture 1")) << luxi.err();
}

}  // namespace
}  // namespace luxi::app
