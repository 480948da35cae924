// Only what is new, end to end: a shop exported, then the marketplace restarted on another port
// with the shop grown by five items; `luxi export --new` writes exactly those five, once, also
// when the first try is killed and gone on with --resume. The real luxi program as a process,
// its history in a scratch folder.
//
// This binary's own catalogue is the grown one (setNewItems before its first use); the
// marketplace of the first export is the luxi-market program without the knob.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "market/catalogue.h"
#include "market/server.h"
#include "support/export_file.h"
#include "support/files.h"
#include "support/luxi_process.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Luxi;
using test_support::readFile;
using test_support::waitUntil;

constexpr int kNewItems = 5;
const char* const kShop = "杭城潮流馆二店";

// The luxi-market program on a free port, ended with the object.
class MarketProcess {
 public:
  explicit MarketProcess(const fs::path& dir) : out_(dir / "market-port.txt") {
    char program[] = LUXI_MARKET_PROGRAM;
    char port[] = "--port", zero[] = "0";
    char* argv[] = {program, port, zero, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    waitUntil([&] { return readFile(out_).find('\n') != std::string::npos; }, 10s);
  }
  ~MarketProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // "127.0.0.1:<port>", empty when it did not start.
  std::string hostPort() const {
    const std::string first = readFile(out_);
    if (first.rfind("port ", 0) != 0) return {};
    return "127.0.0.1:" + first.substr(5, first.find('\n') - 5);
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
};

class NewItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::makeScratchFolder("luxi-new-items-");
    ASSERT_FALSE(dir_.empty());
    // The whole shop, exported from a marketplace that has not grown yet.
    MarketProcess before(dir_);
    ASSERT_FALSE(before.hostPort().empty());
    Luxi luxi(dir_, {"export", "--shop", kShop, "--out", (dir_ / "all.csv").string()},
              options(before.hostPort()));
    const auto ended = luxi.wait(120s);
    ASSERT_TRUE(ended.exited && ended.status == 0) << luxi.err();
    ASSERT_EQ(lines("all.csv").size(), 12u);
    // The history is closed at the program's end: no journal is left beside it.
    EXPECT_TRUE(fs::exists(dir_ / "history.sqlite"));
    EXPECT_FALSE(fs::exists(dir_ / "history.sqlite-wal"));
    ASSERT_GT(grown_.start(0), 0);
  }
  void TearDown() override {
    grown_.stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Luxi::Options options(const std::string& hostPort) const {
    return {{"LUXI_MARKETPLACE=" + hostPort, "LUXI_COOKIE_FILE=" + (dir_ / "cookies.txt").string(),
             "LUXI_HISTORY_FILE=" + (dir_ / "history.sqlite").string()},
            std::nullopt,
            -1};
  }
  Luxi run(const std::vector<std::string>& args) { return Luxi(dir_, args, options(grown_.hostPort())); }

  // Item lines so far, a torn last one not counted: for a file still being written.
  std::size_t linesSoFar(const std::string& csv) const {
    const std::string bytes = readFile(dir_ / csv);
    std::size_t ends = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++ends;
    return ends > 0 ? ends - 1 : 0;
  }
  std::vector<std::vector<std::string>> lines(const std::string& csv) const {
    const auto file = test_support::readExportFile(readFile(dir_ / csv));
    EXPECT_TRUE(file.wellFormed) << csv;
    return file.lines;
  }
  // The ids the history says went into `csv`, from `luxi history --shop`.
  std::multiset<std::string> exportedInto(const std::string& csv) {
    Luxi luxi = run({"history", "--shop", kShop});
    EXPECT_EQ(luxi.wait().status, 0) << luxi.err();
    std::multiset<std::string> ids;
    for (const std::string& line : text::split(luxi.out(), "\n")) {
      const auto cells = text::split(line, "\t");
      if (cells.size() == 7 && cells[6] == (dir_ / csv).string()) ids.insert(cells[0]);
    }
    return ids;
  }
  // The ids of the items the shop gained, as this binary's grown catalogue has them.
  static std::multiset<std::string> newIds() {
    std::multiset<std::string> ids;
    for (const market::Shop& shop : market::catalogue().shops)
      if (shop.name == text::gbk(kShop))
        for (int i = 0; i < kNewItems; ++i) ids.insert(market::catalogue().items[shop.items[i]].id);
    return ids;
  }

  fs::path dir_;
  market::Server grown_;
};

TEST_F(NewItemsTest, ExportNewWritesTheItemsTheShopGainedThenNothing) {
  // Where the listing ends, a line says what --new did.
  const auto told = [](const std::string& err, const std::string& line) {
    const auto at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    return at;
  };
  {
    Luxi luxi = run({"export", "--shop", kShop, "--new", "--out", (dir_ / "new.csv").string()});
    const auto ended = luxi.wait(120s);
    ASSERT_TRUE(ended.exited && ended.status == 0) << luxi.err();
    EXPECT_LT(told(luxi.err(), "luxi export: 5 new of 17 items\n"), told(luxi.err(), "5 items found"));
  }
  EXPECT_EQ(lines("new.csv").size(), static_cast<std::size_t>(kNewItems));
  EXPECT_EQ(exportedInto("new.csv"), newIds());

  // Nothing new any more: a clear line, status 0, no file; an existing one stays as it was.
  test_support::writeFile(dir_ / "kept.csv", "earlier");
  for (const char* out : {"again.csv", "kept.csv"}) {
    Luxi luxi = run({"export", "--shop", kShop, "--new", "--out", (dir_ / out).string()});
    const auto ended = luxi.wait(60s);
    EXPECT_TRUE(ended.exited && ended.status == 0) << luxi.err();
    EXPECT_NE(luxi.err().find("nothing new in the shop"), std::string::npos) << luxi.err();
    told(luxi.err(), "luxi export: nothing new: 17 of 17 items exported before\n");
  }
  EXPECT_FALSE(fs::exists(dir_ / "again.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "again"));
  EXPECT_EQ(readFile(dir_ / "kept.csv"), "earlier");

  Luxi list = run({"list", "--shop", kShop, "--new"});
  EXPECT_EQ(list.wait(60s).status, 0) << list.err();
  EXPECT_EQ(list.out(), "");
  told(list.err(), "luxi list: nothing new: 17 of 17 items exported before\n");
}

// luxi history names its columns in a first line, in the user's language; --tsv leaves it out.
TEST_F(NewItemsTest, HistoryNamesItsColumnsUnlessAskedForTabSeparatedLinesAlone) {
  const auto first = [&](std::vector<std::string> args, const char* lang) {
    Luxi::Options o = options(grown_.hostPort());
    if (lang) o.env.push_back(std::string("LANG=") + lang);
    Luxi luxi(dir_, args, o);
    EXPECT_EQ(luxi.wait().status, 0) << luxi.err();
    const std::string out = luxi.out();
    return out.substr(0, out.find('\n'));
  };
  struct Case {
    std::vector<std::string> args;
    const char* lang;
    std::string line;
  } cases[] = {
      {{"history"}, nullptr, "shop\taddress\titems\texported"},
      {{"history", "--shop", kShop}, nullptr, "id\ttitle\tprice\tfirst listed\tlast listed\tlast exported\tfile"},
      {{"history"}, "zh_CN.UTF-8", "店铺\t地址\t宝贝\t已导出"},
      {{"history"}, "zh_CN.GBK", text::gbk("店铺\t地址\t宝贝\t已导出")},
      {{"history", "--tsv"}, nullptr, std::string(kShop) + "\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + (c.lang ? std::string(" ") + c.lang : ""));
    EXPECT_EQ(first(c.args, c.lang).substr(0, c.line.size()), c.line);
  }
  // --tsv: every line is an item's, seven cells.
  Luxi tsv = run({"history", "--shop", kShop, "--tsv"});
  EXPECT_EQ(tsv.wait().status, 0);
  std::size_t items = 0;
  for (const std::string& line : text::split(tsv.out(), "\n")) {
    if (line.empty()) continue;
    EXPECT_EQ(text::split(line, "\t").size(), 7u) << line;
    ++items;
  }
  EXPECT_EQ(items, 12u);
}

TEST_F(NewItemsTest, AKilledNewExportGoesOnWithResumeToExactlyTheNewItems) {
  // Two of the new items hang on their item-info page, so the kill finds the other three written.
  const std::multiset<std::string> gained = newIds();
  for (auto id = gained.begin(); id != std::next(gained.begin(), 2); ++id)
    grown_.addRule({market::PageKind::ItemInfo, *id, -1, market::Failure::Hang});
  const std::string out = (dir_ / "new.csv").string();
  {
    Luxi luxi = run({"export", "--shop", kShop, "--new", "--out", out});
    ASSERT_TRUE(waitUntil([&] { return linesSoFar("new.csv") >= kNewItems - 2; }, 60s)) << luxi.err();
    luxi.signal(SIGKILL);
    luxi.wait();
  }
  ASSERT_EQ(linesSoFar("new.csv"), static_cast<std::size_t>(kNewItems - 2));
  grown_.clearRules();
  {
    Luxi luxi = run({"export", "--shop", kShop, "--new", "--resume", "--out", out});
    const auto ended = luxi.wait(120s);
    ASSERT_TRUE(ended.exited && ended.status == 0) << luxi.err();
  }
  EXPECT_EQ(lines("new.csv").size(), static_cast<std::size_t>(kNewItems));
  EXPECT_EQ(exportedInto("new.csv"), newIds());
}

}  // namespace
}  // namespace luxi

int main(int argc, char** argv) {
  luxi::market::setNewItems(luxi::kNewItems);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
