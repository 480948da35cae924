// The export record: appended beside the CSV line by line, checked against the CSV, and cut back
// with the CSV to what both hold after an interruption.

#include "export/export_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "export/export_files.h"
#include "support/export_file.h"

using namespace luxi;
using namespace luxi::exporting;

namespace {

namespace fs = std::filesystem;

const std::string kHeader = "h1,h2\r\n";
const std::string kOtherHeader = "x1,x2\r\n";

using test_support::readFile;

// The number of items an earlier export left to go on from; 0 when there is nothing to continue.
int writtenItemCount(const std::string& csv, const std::string& folder, const std::string& header) {
  return static_cast<int>(writtenLinks(csv, folder, header).size());
}

// An export file and its picture folder in a scratch folder, written through the record's own
// append.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("luxi-record-" + std::to_string(std::random_device{}()));
    folder_ = (dir_ / "items").string();
    csv_ = folder_ + ".csv";
    fs::create_directories(folder_);
    ASSERT_TRUE(writeWholeFile(csv_, kHeader));
    ASSERT_TRUE(startRecord(folder_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  // A line of one cell naming the item, with pictures listed as 新图片 entries.
  static std::string line(const std::string& item, const std::vector<std::string>& pictures = {}) {
    std::string cell;
    for (std::size_t k = 0; k < pictures.size(); ++k)
      cell += pictures[k] + ":0:" + std::to_string(k) + ":|;";
    return item + "," + cell + ",\r\n";
  }
  void write(const std::string& line, const std::string& link) {
    ASSERT_TRUE(appendWrittenItem(csv_, folder_, line, link));
  }
  std::string csv() const { return readFile(csv_); }
  std::string record() const { return readFile(recordPath(folder_)); }
  std::optional<WrittenItems> match() const { return matchRecord(csv(), record(), kHeader); }

  fs::path dir_;
  std::string folder_, csv_;
};

TEST_F(RecordTest, RecordSitsInThePictureFolderUnderANameNoPictureHas) {
  const fs::path path = recordPath(folder_);
  EXPECT_EQ(path.parent_path(), fs::path(folder_));
  EXPECT_NE(path.extension(), ".tbi");
}

TEST_F(RecordTest, WrittenItemsAreTheLinksInLineOrderTheSameLinkAsOftenAsWritten) {
  write(line("a"), "http://m/item.htm?id=1");
  write(line("b"), "http://m/item.htm?id=2");
  write(line("a"), "http://m/item.htm?id=1");
  const auto w = match();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->links, (std::vector<std::string>{"http://m/item.htm?id=1", "http://m/item.htm?id=2",
                                                "http://m/item.htm?id=1"}));
  EXPECT_EQ(w->csvLength, csv().size());
  EXPECT_EQ(w->recordLength, record().size());
  EXPECT_EQ(writtenItemCount(csv_, folder_, kHeader), 3);
}

// What an interruption can leave, and what else the files may hold; each case changes the files
// after two items were written.
TEST_F(RecordTest, MatchingCutsPartialTracesAndRefusesForeignOrDamagedRecords) {
  write(line("a"), "L1");
  write(line("b"), "L2");
  const std::string csv2 = csv(), record2 = record();
  const std::string record1 = record2.substr(0, record2.find('\n', record2.find("L1")) + 1);
  const std::string csv1 = kHeader + line("a");

  struct Case {
    const char* name;
    std::string csv, record, header;
    std::optional<std::vector<std::string>> links;  // nothing: not to be continued
    std::size_t csvLength = 0;
  } cases[] = {
      {"both agree", csv2, record2, kHeader, std::vector<std::string>{"L1", "L2"}, csv2.size()},
      {"empty record", kHeader, record2.substr(0, record2.find('\n') + 1), kHeader,
       std::vector<std::string>{}, kHeader.size()},
      {"line without its entry", csv2, record1, kHeader, std::vector<std::string>{"L1"},
       csv1.size()},
      {"torn line without its entry", csv1 + "b,,", record1, kHeader,
       std::vector<std::string>{"L1"}, csv1.size()},
      {"torn entry", csv2, record2.substr(0, record2.size() - 2), kHeader,
       std::vector<std::string>{"L1"}, csv1.size()},
      {"entry without its line", csv1, record2, kHeader, std::vector<std::string>{"L1"},
       csv1.size()},
      {"entry with half its line", csv1 + "b,", record2, kHeader, std::vector<std::string>{"L1"},
       csv1.size()},
      {"record of another CSV", kHeader + line("x") + line("b"), record2, kHeader, std::nullopt},
      {"CSV changed in an earlier line", kHeader + line("A") + line("b"), record2, kHeader,
       std::nullopt},
      {"CSV of another header", csv2, record2, kOtherHeader, std::nullopt},
      {"no CSV content", "", record2, kHeader, std::nullopt},
      {"no record", csv2, "", kHeader, std::nullopt},
      {"record of another program", csv2, "links\nL1\n", kHeader, std::nullopt},
      {"damaged entry", csv2, record1 + "7\tzz\tL2\n", kHeader, std::nullopt},
      {"entry without a length", csv2, record1 + "\t0123456789abcdef\tL2\n", kHeader, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = matchRecord(c.csv, c.record, c.header);
    ASSERT_EQ(w.has_value(), c.links.has_value());
    if (!w) continue;
    EXPECT_EQ(w->links, *c.links);
    EXPECT_EQ(w->csvLength, c.csvLength);
    const std::size_t recordLengths[] = {record2.find('\n') + 1, record1.size(), record2.size()};
    EXPECT_EQ(w->recordLength, recordLengths[c.links->size()]);
  }
}

TEST_F(RecordTest, ContinuingCutsBothFilesAndKeepsOnlyListedPictures) {
  const std::string p1(25, 'a'), p2(25, 'b'), orphan(25, 'c');
  for (const auto& name : {p1, p2, orphan})
    std::ofstream(fs::path(folder_) / (name + ".tbi")) << "jpeg";
  std::ofstream(fs::path(folder_) / "notes.txt") << "mine";
  write(line("a", {p1}), "L1");
  write(line("b", {p2}), "L2");
  const std::string csvBefore = csv(), recordBefore = record();
  // Killed while the third item's line was being appended: its picture is saved, half its line is
  // in.
  ASSERT_TRUE(appendToFile(csv_, line("c", {orphan}).substr(0, 20)));

  EXPECT_EQ(writtenItemCount(csv_, folder_, kHeader), 2);
  EXPECT_EQ(csv().size(), csvBefore.size() + 20);  // counting changes nothing

  exporting::TextSet used;
  const auto links = continueRecord(csv_, folder_, kHeader, used).links;
  ASSERT_TRUE(links);
  EXPECT_EQ(*links, (std::vector<std::string>{"L1", "L2"}));
  EXPECT_EQ(csv(), csvBefore);
  EXPECT_EQ(record(), recordBefore);
  EXPECT_TRUE(fs::exists(fs::path(folder_) / (p1 + ".tbi")));
  EXPECT_TRUE(fs::exists(fs::path(folder_) / (p2 + ".tbi")));
  EXPECT_FALSE(fs::exists(fs::path(folder_) / (orphan + ".tbi")));
  EXPECT_EQ(readFile(fs::path(folder_) / "notes.txt"), "mine");
  // New pictures of the continued run never take a kept one's name.
  EXPECT_FALSE(used.addIfAbsent(p1));
  EXPECT_FALSE(used.addIfAbsent(p2));

  // Going on appends after the kept lines.
  write(line("c"), "L3");
  EXPECT_EQ(match()->links, (std::vector<std::string>{"L1", "L2", "L3"}));
}

TEST_F(RecordTest, NothingToContinueLeavesTheFilesAlone) {
  const std::function<void()> setups[] = {
      [] {},  // empty record
      [this] {
        write(line("a"), "L1");
        fs::remove(recordPath(folder_));
      },  // record missing
      [this] {
        write(line("a"), "L1");
        writeWholeFile(csv_, kHeader + line("z"));
      },  // another CSV
  };
  for (const auto& setup : setups) {
    setup();
    const std::string csvBefore = csv();
    exporting::TextSet used;
    EXPECT_EQ(writtenItemCount(csv_, folder_, kHeader), 0);
    const Continued continued = continueRecord(csv_, folder_, kHeader, used);
    EXPECT_FALSE(continued.links);
    EXPECT_EQ(continued.uncut, "");
    EXPECT_EQ(csv(), csvBefore);
    TearDown();
    SetUp();
  }
}

TEST_F(RecordTest, AnItemWhoseEntryCannotBeWrittenLeavesBothFilesAsTheyWere) {
  write(line("a"), "L1");
  const std::string csvBefore = csv();
  fs::remove(recordPath(folder_));
  fs::create_directory(recordPath(folder_));  // the record's place is taken
  EXPECT_FALSE(appendWrittenItem(csv_, folder_, line("b"), "L2"));
  EXPECT_EQ(csv(), csvBefore);
}

TEST_F(RecordTest, TheRecordKnowsItsWorkWhetherItFinishedAndThePicturesLeftOut) {
  ASSERT_TRUE(startRecord(folder_, {"1", "2", "3"}));
  write(line("a"), "http://m/item.htm?id=1");
  const MissingPicture missing{"2", 3, "http://p/x_400x400.jpg", "no\treply"};
  ASSERT_TRUE(appendWrittenItem(csv_, folder_, line("b"), "http://m/item.htm?id=2", {missing}));
  auto w = match();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->work, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_FALSE(w->finished);
  ASSERT_EQ(w->missing.size(), 1u);
  EXPECT_EQ(w->missing[0].itemKey, "2");
  EXPECT_EQ(w->missing[0].position, 3);
  EXPECT_EQ(w->missing[0].address, missing.address);
  EXPECT_EQ(w->missing[0].why, "no reply");  // a tab would split the line
  // Whether going on keeps to the same work is told by the items in the file, by their ids.
  EXPECT_TRUE(sameWork(*w, {"1", "2", "9"}));
  EXPECT_FALSE(sameWork(*w, {"1", "3"}));

  ASSERT_TRUE(finishRecord(folder_));
  w = match();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->finished);
  EXPECT_EQ(w->links.size(), 2u);
  EXPECT_EQ(w->recordLength, record().size() - std::string("finished\n").size());

  // Going on with a longer list: the mark goes, the work is the new list, the rest stays.
  exporting::TextSet used;
  ASSERT_TRUE(continueRecord(csv_, folder_, kHeader, used, {"1", "2", "3", "4"}).links);
  w = match();
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->finished);
  EXPECT_EQ(w->work, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(w->links.size(), 2u);
  EXPECT_EQ(w->missing.size(), 1u);
  EXPECT_FALSE(fs::exists(recordPath(folder_) + ".new"));

  // An entry after the mark is a record that went on unmarked: not to be trusted.
  EXPECT_FALSE(matchRecord(csv(), record() + "finished\n3\t0000000000000000\tL\n", kHeader));
}

TEST_F(RecordTest, ARecordOfAnEarlierLuxiIsReadAsUnfinishedWithoutItsWork) {
  write(line("a"), "http://m/item.htm?id=1");
  const std::string current = record();
  const std::string earlier = "luxi export record 1\n" + current.substr(current.find('\n', current.find('\n') + 1) + 1);
  writeWholeFile(recordPath(folder_), earlier);
  const auto w = match();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->links, std::vector<std::string>{"http://m/item.htm?id=1"});
  EXPECT_TRUE(w->work.empty());
  EXPECT_FALSE(w->finished);
  // Going on turns it into the current form.
  exporting::TextSet used;
  ASSERT_TRUE(continueRecord(csv_, folder_, kHeader, used, {"1", "2"}).links);
  EXPECT_EQ(record().substr(0, 21), "luxi export record 2\n");
  EXPECT_EQ(match()->work, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(match()->links, std::vector<std::string>{"http://m/item.htm?id=1"});
}

TEST(MarkWrittenRows, EveryRowOfAnItemInTheFileIsMarked) {
  // An item is in the file once, whichever rows list it and by whichever form of its link.
  model::ItemList items;
  for (const char* link : {"A", "B", "A", "http://m/item.htm?id=12345678901", "C"})
    items.appendItem({"t", "1", link, {}, {}});
  items.setRowValue(1, 1);  // left from an earlier run: the start sets every row waiting first
  items.setAllRowValues(0);
  const MarkedRows marked = markWrittenRows(items, {"A", "http://x/item.htm?a=1&id=12345678901", "X"});
  EXPECT_EQ(marked.count, 3);
  EXPECT_EQ(marked.highestRow, 3);
  const int want[] = {1, 0, 1, 1, 0};
  for (int row = 0; row < 5; ++row) EXPECT_EQ(items.rowValue(row), want[row]) << row;

  model::ItemList none;
  none.appendItem({"t", "1", "B", {}, {}});
  EXPECT_EQ(markWrittenRows(none, {"A"}).highestRow, -1);
}

}  // namespace
