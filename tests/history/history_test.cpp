// The shop history on real SQLite files in a scratch folder: what it remembers through listings,
// exports and forgetting, and what it does with files it did not write (older, newer, damaged,
// read-only, unreachable).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "history/history.h"
#include "support/files.h"
#include "support/saved_variable.h"
#include "text/gbk.h"

namespace luxi::history {
namespace {

namespace fs = std::filesystem;
using text::gbk;

// Each test gets a fresh scratch folder, and the history file sits in a "data" folder inside it
// that nothing creates here. Cases can therefore leave that folder missing, plant SQL in it, or
// put a plain file in its place.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::makeScratchFolder("luxi-history-");
    ASSERT_FALSE(dir_.empty());
    // The data folder is created later, by History itself or by sql(). The "no folder can hold it"
    // case relies on that by writing a file named data instead.
    file_ = dir_ / "data" / "history.sqlite";
  }
  void TearDown() override {
    // The flag comes off first because an immutable file cannot be deleted, which would leave
    // remove_all unable to clear the folder. When the file was never created or never flagged, the
    // call just returns false.
    setImmutable(file_, false);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Every History gets a sink that turns its GBK notice text into UTF-8 and appends it to
  // notices_. Notices from all Histories a test opens pile up there until the test clears them.
  std::unique_ptr<History> open() {
    return std::make_unique<History>(file_, [this](const std::string& t) {
      notices_.push_back(text::utf8FromGbk(t));
    });
  }
  // Each notice ends with a newline. No notices gives "", which the tests compare against, and a
  // fragment can be searched for across all of them at once.
  std::string notices() const {
    std::string all;
    for (const auto& n : notices_) all += n + "\n";
    return all;
  }
  // Runs SQL on the file with a connection of the test's own.
  void sql(const std::string& statements) {
    // Creating the folder lets SQL run before any History has opened the file. That is how older,
    // newer and corrupt layouts are planted.
    fs::create_directories(file_.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // The error text is streamed only when the check fails, and sqlite3_free also takes the null
    // left by a successful exec.
    EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // Files History moved aside are recognised by ".damaged-" in the name. A missing folder sets the
  // error code instead of throwing, so the result is then an empty list.
  std::vector<fs::path> damagedFiles() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(file_.parent_path(), ec))
      if (e.path().filename().string().find(".damaged-") != std::string::npos) found.push_back(e.path());
    return found;
  }
  // The immutable flag keeps even root from writing; false where the file system refuses it.
  static bool setImmutable(const fs::path& file, bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    // A file that cannot be opened, such as one a test never wrote, gives false at once.
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Only the immutable bit changes; the other flags read back go in again as they were. ok stays
    // false if either ioctl fails.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }

  fs::path dir_, file_;
  std::vector<std::string> notices_;
};

// A shop's items as one line each: id, title, price, first listed, last listed, last exported,
// file.
std::string remembered(History& h, const std::string& shop) {
  std::string out;
  for (const Remembered& r : h.shopItems(gbk(shop)))
    out += r.item.id + " " + text::utf8FromGbk(r.item.title) + " " + r.item.price + " " +
           std::to_string(r.firstListed) + " " + std::to_string(r.lastListed) + " " +
           std::to_string(r.lastExported) + " " + r.file + "\n";
  return out;
}

// Sorting turns the unordered set into a fixed string to compare. "unreadable" marks a history
// that gave back no set at all, unlike "" for an empty one.
std::string exported(History& h) {
  const auto ids = h.exportedIds();
  if (!ids) return "unreadable";
  std::vector<std::string> sorted(ids->begin(), ids->end());
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (const auto& id : sorted) out += id + " ";
  return out;
}

// The price defaults to "9.90", which is why most expected lines carry it. Titles are converted to
// GBK like the shop names.
Item item(const std::string& id, const std::string& title, const std::string& price = "9.90") {
  return {id, gbk(title), price};
}

// The steps run in order on one History, and after each one both the shop's items and the exported
// ids are checked. Each expected string is therefore the state so far, not that step's change
// alone.
TEST_F(HistoryTest, RemembersListingsExportsAndForgetsAShop) {
  auto h = open();
  ASSERT_TRUE(h->available()) << notices();
  const Shop shop{gbk("江南布衣坊"), "/shop35621084"};
  const Shop other{gbk("鹭溪百货"), "/shop61142290/"};
  struct Step {
    const char* what;
    std::function<bool()> act;
    const char* shopItems;  // of 江南布衣坊
    const char* exportedIds;
  };
  const Step steps[] = {
      {"a new shop with two new items", [&] {
         return h->recordListed(shop, {item("101", "棉麻连衣裙"), item("102", "百褶裙")}, 1000);
       },
       "101 棉麻连衣裙 9.90 1000 1000 0 \n102 百褶裙 9.90 1000 1000 0 \n", ""},
      {"relisted: first listing kept, title and price follow the shop", [&] {
         // Item 102 keeps first listed 1000 but takes last listed 2000 and the new title and
         // price. Item 101, absent from this listing, stays with last listed 1000.
         return h->recordListed(shop, {item("102", "百褶裙 特价", "5.00"), item("103", "马甲")}, 2000);
       },
       "101 棉麻连衣裙 9.90 1000 1000 0 \n102 百褶裙 特价 5.00 1000 2000 0 \n"
       "103 马甲 9.90 2000 2000 0 \n",
       ""},
      {"exported from the shop", [&] {
         return h->recordExported({{item("101", "棉麻连衣裙"), "/out/商品.csv"}}, 3000);
       },
       "101 棉麻连衣裙 9.90 1000 1000 3000 /out/商品.csv\n102 百褶裙 特价 5.00 1000 2000 0 \n"
       "103 马甲 9.90 2000 2000 0 \n",
       "101 "},
      {"exported by link, never listed: not in the shop, but no longer new", [&] {
         // Item 900 joins the exported ids without joining the shop. The record with an empty id
         // adds nothing, since the ids stay "101 900 ".
         return h->recordExported({{item("900", "单品"), "/out/b.csv"}, {item("", "no id"), "x"}}, 3500);
       },
       "101 棉麻连衣裙 9.90 1000 1000 3000 /out/商品.csv\n102 百褶裙 特价 5.00 1000 2000 0 \n"
       "103 马甲 9.90 2000 2000 0 \n",
       "101 900 "},
      {"an item both shops list, exported again into another file", [&] {
         // The export record carries an empty title, yet 103 keeps its title. Its line takes last
         // listed 4000 from the other shop and last export 4100 with /out/c.csv as its file.
         const std::vector<Exported> again{{item("103", ""), "/out/c.csv"}};
         return h->recordListed(other, {item("103", "马甲")}, 4000) && h->recordExported(again, 4100);
       },
       "101 棉麻连衣裙 9.90 1000 1000 3000 /out/商品.csv\n102 百褶裙 特价 5.00 1000 2000 0 \n"
       "103 马甲 9.90 2000 4000 4100 /out/c.csv\n",
       "101 103 900 "},
      {"forget: its own items are new again, the one the other shop lists stays", [&] {
         // forgetShop gives 1 here and 0 for an unknown name below. Afterwards 101 leaves the
         // exported ids, while 103 stays because the other shop lists it and 900 stays because no
         // shop ever did.
         return h->forgetShop(shop.name) == 1;
       },
       "", "103 900 "},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_TRUE(s.act());
    EXPECT_EQ(remembered(*h, "江南布衣坊"), s.shopItems);
    EXPECT_EQ(exported(*h), s.exportedIds);
  }
  EXPECT_EQ(remembered(*h, "鹭溪百货"), "103 马甲 9.90 2000 4000 4100 /out/c.csv\n");
  EXPECT_EQ(h->forgetShop(gbk("没有这个店")), 0);
  EXPECT_EQ(notices(), "");

  // What one connection wrote, another (the window beside a command line) sees and notices.
  auto second = open();
  EXPECT_FALSE(second->changedElsewhere());
  ASSERT_TRUE(h->recordExported({{item("104", "新品"), "/out/d.csv"}}, 5000));
  // changedElsewhere reports the other connection's write once and then false again until the next
  // change.
  EXPECT_TRUE(second->changedElsewhere());
  EXPECT_FALSE(second->changedElsewhere());
  EXPECT_EQ(exported(*second), "103 104 900 ");
}

TEST_F(HistoryTest, ShopsOfOneNameAtTwoAddressesAreTwoShopsListedTogether) {
  auto h = open();
  ASSERT_TRUE(h->recordListed({gbk("杭城潮流馆"), "/shop1"}, {item("1", "a")}, 10));
  ASSERT_TRUE(h->recordListed({gbk("杭城潮流馆"), "/shop2"}, {item("2", "b")}, 20));
  // Relisting /shop1 at 30 keeps item 1's first listing at 10. shopItems by name merges both
  // addresses' items into one listing.
  ASSERT_TRUE(h->recordListed({gbk("杭城潮流馆"), "/shop1"}, {item("1", "a")}, 30));
  EXPECT_EQ(h->shopsNamed(gbk("杭城潮流馆")).size(), 2u);
  EXPECT_EQ(remembered(*h, "杭城潮流馆"), "1 a 9.90 10 30 0 \n2 b 9.90 20 20 0 \n");
}

TEST_F(HistoryTest, FilesItDidNotWriteAreKeptMovedAsideOrLeftAlone) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool available;
    bool writable;
    bool movedAside;
    const char* notice;       // part of the notices; "" for none at all
    const char* rememberedA;  // the items of shop A afterwards
  };
  // This is the layout marked user_version 1, holding shop A with item 7 whose three times are
  // set. The upgrade case checks they survive as "7 old 1.00 5 6 7 " with no file.
  const std::string v1 =
      "CREATE TABLE shops(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
      "CREATE TABLE items(id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '',"
      "  price TEXT NOT NULL DEFAULT '', first_listed INTEGER, last_listed INTEGER,"
      "  last_exported INTEGER);"
      "CREATE TABLE shop_items(shop INTEGER NOT NULL REFERENCES shops(id) ON DELETE CASCADE,"
      "  item TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE, PRIMARY KEY(shop, item))"
      "  WITHOUT ROWID;"
      "INSERT INTO shops VALUES(1, 'A');"
      "INSERT INTO items VALUES('7', 'old', '1.00', 5, 6, 7);"
      "INSERT INTO shop_items VALUES(1, '7');"
      "PRAGMA user_version = 1;";
  const Case cases[] = {
      {"no file yet", [] {}, true, true, false, "", ""},
      {"an older layout is brought up to date, its items kept", [&] { sql(v1); }, true, true, false,
       "", "7 old 1.00 5 6 7 \n"},
      {"not a database", [&] {
         fs::create_directories(file_.parent_path());
         // 3000 'x' bytes carry no database header, so the file is moved aside whole and a new
         // history starts.
         test_support::writeFile(file_, std::string(3000, 'x'));
       },
       true, true, true, "已损坏", ""},
      {"a corrupt database", [&] {
         // 2000 rows of 100-character text spread the file past 4096 * 6 bytes. Overwriting bytes
         // 8192 to 24575 then damages pages after the first while the header still reads.
         sql(v1 + "CREATE TABLE filler(x);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                  " INSERT INTO filler SELECT printf('%0100d', i) FROM n;");
         std::string bytes = test_support::readFile(file_);
         for (std::size_t at = 4096 * 2; at < bytes.size() && at < 4096 * 6; ++at) bytes[at] = '\x5a';
         test_support::writeFile(file_, bytes);
       },
       true, true, true, "已损坏", ""},
      {"a newer Luxi's layout is left alone", [&] { sql(v1 + "PRAGMA user_version = 99;"); }, false,
       false, false, "更新版本", ""},
      {"no folder can hold it", [&] {
         test_support::writeFile(dir_ / "data", "a file where the folder should be");
       },
       false, false, false, "无法打开", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Each case starts from no data folder and no notices.
    fs::remove_all(dir_ / "data", ec);
    notices_.clear();
    c.prepare();
    // The snapshot is taken before opening. It is compared with the moved-aside copy, and with the
    // file itself when History was unavailable.
    const std::string before = test_support::readFile(file_);
    {
      auto h = open();
      EXPECT_EQ(h->available(), c.available) << notices();
      // The write to shop B doubles as the probe for writability. Only writable cases go on to
      // check that B is remembered.
      EXPECT_EQ(h->recordListed({"B", "/b"}, {item("8", "new")}, 100), c.writable);
      EXPECT_EQ(remembered(*h, "A"), c.rememberedA);
      if (c.writable) {
        EXPECT_EQ(remembered(*h, "B"), "8 new 9.90 100 100 0 \n");
      }
    }
    EXPECT_EQ(damagedFiles().size(), c.movedAside ? 1u : 0u);
    if (c.movedAside) {
      EXPECT_TRUE(test_support::readFile(damagedFiles()[0]) == before);
    }
    if (!c.available) {
      EXPECT_TRUE(test_support::readFile(file_) == before);
    }
    // An empty notice in the table means no notice at all is allowed, not merely that none in
    // particular is looked for.
    if (*c.notice)
      EXPECT_NE(notices().find(c.notice), std::string::npos) << notices();
    else
      EXPECT_EQ(notices(), "");
    // A file once opened is the current layout and opens again without a word.
    if (c.writable) {
      notices_.clear();
      auto again = open();
      EXPECT_TRUE(again->available());
      EXPECT_EQ(remembered(*again, "B"), "8 new 9.90 100 100 0 \n");
      EXPECT_EQ(notices(), "");
    }
  }
}

// Every page is checked at an opening only for a reason; the damage in pages the opening does not
// read shows whether it was.
TEST_F(HistoryTest, TheWholeFileIsCheckedOnlyWhenOpeningFindsAReason) {
  // The stamp file beside the history records the last whole-file check. The "two days ago" case
  // ages its modification time.
  const fs::path stamp = file_.string() + ".checked";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool checked;
  } cases[] = {
      {"checked today, closed cleanly", [] {}, false},
      {"never checked here", [&] { fs::remove(stamp); }, true},
      {"checked two days ago", [&] {
         fs::last_write_time(stamp, fs::file_time_type::clock::now() - std::chrono::hours(48));
       },
       true},
      {"a log file left by a program that did not close it", [&] {
         // An empty -wal file beside the database stands for a connection that was never closed.
         test_support::writeFile(file_.string() + "-wal", "");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(dir_ / "data", ec);
    // 4000 filler rows give many pages. The middle third, overwritten below, is pages a plain
    // opening does not read, so only a whole-file check notices and moves the file aside.
    sql("CREATE TABLE filler(x);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
        " INSERT INTO filler SELECT printf('%0100d', i) FROM n;");
    // This first opening of a never-checked file runs the check on still-sound bytes and writes
    // the stamp.
    ASSERT_TRUE(open()->available());  // a file never checked: checked, and the check noted
    ASSERT_TRUE(fs::exists(stamp));
    std::string bytes = test_support::readFile(file_);
    for (std::size_t at = bytes.size() / 3; at < bytes.size() * 2 / 3; ++at) bytes[at] = '\x5a';
    test_support::writeFile(file_, bytes);
    c.prepare();
    notices_.clear();
    // Every case stays available: either the damage goes unseen, or the file is moved aside and a
    // new history starts.
    const bool available = open()->available();
    EXPECT_TRUE(available);
    // One moved-aside file means the whole-file check ran. The case checked today and closed
    // cleanly must leave none.
    EXPECT_EQ(damagedFiles().size(), c.checked ? 1u : 0u) << notices();
  }
}

TEST_F(HistoryTest, AReadOnlyFileIsReadButNeverWritten) {
  {
    auto h = open();
    ASSERT_TRUE(h->recordExported({{item("5", "t"), "f.csv"}}, 1));
  }
  // Setting the immutable flag needs privilege and file-system support. Without them the test is
  // skipped instead of failing.
  if (!setImmutable(file_, true)) GTEST_SKIP() << "the file system cannot make a file read-only for root";
  const std::string before = test_support::readFile(file_);
  auto h = open();
  EXPECT_TRUE(h->available());
  EXPECT_EQ(exported(*h), "5 ");
  // The refused write returns false and leaves the ids as they were. It raises the read-only
  // notice and does not count as damage.
  EXPECT_FALSE(h->recordExported({{item("6", "u"), "f.csv"}}, 2));
  EXPECT_EQ(exported(*h), "5 ");
  EXPECT_NE(notices().find("只读"), std::string::npos) << notices();
  EXPECT_EQ(damagedFiles().size(), 0u);
  h.reset();
  // The comparison runs after reset, so closing the History writes nothing either.
  EXPECT_EQ(test_support::readFile(file_), before);
}

TEST_F(HistoryTest, AWriterInAnotherConnectionIsWaitedFor) {
  auto h = open();
  ASSERT_TRUE(h->available());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE holds the write lock, which the thread commits away after 300 ms.
  // recordExported succeeds without a notice only if History waits out the busy lock at least that
  // long.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  EXPECT_TRUE(h->recordExported({{item("1", "t"), "f.csv"}}, 1));
  release.join();
  sqlite3_close(other);
  EXPECT_EQ(exported(*h), "1 ");
  EXPECT_EQ(notices(), "");
}

TEST_F(HistoryTest, ExportsAreKeptPerFileSoReplacingOneTakesBackOnlyItsMarks) {
  auto h = open();
  // Item 1 goes into both /x.csv and /y.csv, item 2 only into /x.csv.
  ASSERT_TRUE(h->recordExported({{{"1", "a", "9"}, "/x.csv"}, {{"2", "b", "9"}, "/x.csv"}}, 100));
  ASSERT_TRUE(h->recordExported({{{"1", "", ""}, "/y.csv"}}, 200));
  ASSERT_TRUE(h->withdrawExported("/x.csv"));
  EXPECT_EQ(h->exportedIds(), (std::unordered_set<std::string>{"1"}));
  // The item keeps its export into the other file; the one in no file is new again.
  ASSERT_TRUE(h->withdrawExported("/y.csv"));
  EXPECT_EQ(h->exportedIds(), std::unordered_set<std::string>{});
}

TEST_F(HistoryTest, TheJournalIsWrittenAtTheOpeningBeforeAnythingIsRead) {
  // Opening and closing leaves a file in the current layout, so the journal is the only thing left
  // to apply.
  open().reset();  // the file, as an earlier program left it
  // The three records are an export whose title holds a tab, a listing of two items, and a
  // withdrawal of a file no export names.
  const std::vector<Record> kept = {
      {Record::kExported, 100, {}, {}, {{{"1", gbk("标题\t一"), "9"}, "/x.csv"}}, {}},
      {Record::kListed, 110, {gbk("店"), "http://s"}, {{"2", "t", "8"}, {"3", "u", "7"}}, {}, {}},
      {Record::kWithdrawn, 120, {}, {}, {}, "/old.csv"},
  };
  ASSERT_TRUE(addToJournal(file_, kept));
  auto h = open();
  // The journal is applied and then removed while the History opens, before any read below.
  EXPECT_FALSE(fs::exists(journalFile(file_)));
  EXPECT_EQ(h->exportedIds(), (std::unordered_set<std::string>{"1"}));
  ASSERT_EQ(h->shopItems(gbk("店")).size(), 2u);
  EXPECT_EQ(h->fromJournal(), 4);
  EXPECT_EQ(notices(), "");
}

TEST_F(HistoryTest, AZeroByteFileIsToldAsANewHistory) {
  fs::create_directories(file_.parent_path());
  // An empty file, not an absent one, still opens as available with a notice that the history file
  // is empty.
  std::ofstream(file_).close();
  auto h = open();
  EXPECT_TRUE(h->available());
  EXPECT_TRUE(notices().find("历史记录文件是空的") != std::string::npos) << notices();
}

TEST(HistoryFile, DefaultPlaceIsTheDataFolderWhateverTheCookieFileSays) {
  // Put back as they were, whatever happens.
  const test_support::SavedVariable history("LUXI_HISTORY_FILE"), cookies("LUXI_COOKIE_FILE"),
      data("XDG_DATA_HOME"), home("HOME");

  struct Case {
    const char* historyFile;
    const char* cookieFile;
    const char* dataHome;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/tmp/given.sqlite", "/tmp/c/cookies.txt", "/data", "/home/u", "/tmp/given.sqlite"},
      // A cookie file of its own (tests, a second account) leaves the user's history where it is.
      {nullptr, "/tmp/c/cookies.txt", "/data", "/home/u", "/data/luxi/history.sqlite"},
      {"", "/tmp/c/cookies.txt", "", "/home/u", "/home/u/.local/share/luxi/history.sqlite"},
      {nullptr, nullptr, "relative/data", "/home/u", "/home/u/.local/share/luxi/history.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // nullptr unsets the variable while "" sets it empty, so the third case checks an empty value
    // behaves like an unset one.
    c.historyFile ? ::setenv("LUXI_HISTORY_FILE", c.historyFile, 1) : ::unsetenv("LUXI_HISTORY_FILE");
    c.cookieFile ? ::setenv("LUXI_COOKIE_FILE", c.cookieFile, 1) : ::unsetenv("LUXI_COOKIE_FILE");
    ::setenv("XDG_DATA_HOME", c.dataHome, 1);
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(defaultFile(), c.expected);
  }
}

}  // namespace
}  // namespace luxi::history
