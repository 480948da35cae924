// `luxi export --out-dir`: a queue of shops end to end, the real luxi program as a process against
// the local marketplace's demo shops on a loopback port; and the queue's file names and shops file.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_test.h"
#include "app/shop_queue.h"
#include "market/catalogue.h"
#include "market/server.h"
#include "support/export_file.h"
#include "support/luxi_process.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using market::Shop;
using test_support::Ended;
using test_support::Luxi;
using test_support::readFile;
using test_support::waitUntil;
using test_support::writeFile;
using text::gbk;
using text::utf8FromGbk;

const Shop& shopNamed(const char* utf8Name) {
  for (const Shop& s : market::catalogue().shops)
    if (s.name == gbk(utf8Name)) return s;
  throw std::logic_error("no such demo shop");
}

std::string today() { return text::localTime(std::time(nullptr), "%Y%m%d"); }

// The table's rows by shop: found, new, written, missing, file, state.
std::map<std::string, std::vector<std::string>> table(const std::string& out) {
  std::map<std::string, std::vector<std::string>> rows;
  const auto lines = text::split(out, "\n");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    auto cells = text::split(lines[i], "\t");
    if (cells.size() != 7) {
      ADD_FAILURE() << "not seven cells: " << lines[i];
      continue;
    }
    const std::string shop = cells[0];
    EXPECT_TRUE(rows.emplace(shop, std::vector<std::string>(cells.begin() + 1, cells.end())).second)
        << "a shop's row twice: " << shop;
  }
  return rows;
}

// The files the folder holds, picture folders and the queue's own note left out.
std::set<std::string> csvFiles(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".csv") names.insert(entry.path().filename().string());
  return names;
}

std::size_t linesIn(const fs::path& csv) { return test_support::readExportFile(readFile(csv)).lines.size(); }

class ShopQueue : public test_support::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::lock_guard lock(hookMutex);
    onRequest = [this](const market::LoggedRequest& r) {
      std::lock_guard targetsLock(targetsMutex);
      targets.push_back(r.target);
    };
  }
  // Requests for the shop's own pages (its home and listing pages) since the last clear.
  std::size_t shopRequests(const Shop& shop) {
    std::lock_guard lock(targetsMutex);
    std::size_t n = 0;
    for (const std::string& t : targets) n += t.rfind("/" + shop.slug, 0) == 0;
    return n;
  }
  void clearShopRequests() {
    std::lock_guard lock(targetsMutex);
    targets.clear();
  }
  std::mutex targetsMutex;
  std::vector<std::string> targets;
  fs::path out() const { return dir / "out"; }
  std::vector<std::string> queueArgs(const std::vector<std::string>& shops, std::vector<std::string> more) const {
    std::vector<std::string> args{"export"};
    for (const std::string& s : shops) args.insert(args.end(), {"--shop", s});
    args.insert(args.end(), {"--out-dir", out().string()});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  Ended run(const std::vector<std::string>& args) {
    Luxi luxi(dir, args, options());
    const Ended ended = luxi.wait(120s);
    stdOut = luxi.out();
    stdErr = luxi.err();
    return ended;
  }
  std::string stdOut, stdErr;
};

TEST_F(ShopQueue, ExportsEachShopIntoADatedFileTellsAFailingOneAndASecondRunWritesNothing) {
  const Shop& flat = shopNamed("江南布衣坊");
  const Shop& plain = shopNamed("老街杂货铺");
  const std::string a = utf8FromGbk(flat.name), b = utf8FromGbk(plain.name);
  const std::string fileA = a + "-" + today() + ".csv", fileB = b + "-" + today() + ".csv";
  // The unknown shop and the second known one come from the shops file, around a comment and blanks.
  writeFile(dir / "shops.txt", "\xEF\xBB\xBF# suppliers\n  无此店铺 \n\n" + b + "\r\n");
  Ended ended = run(queueArgs({a}, {"--shops-file", (dir / "shops.txt").string(), "--new", "--pause", "0"}));
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1) << stdErr;  // the unknown shop is not whole
  EXPECT_EQ(csvFiles(out()), (std::set<std::string>{fileA, fileB}));
  EXPECT_EQ(linesIn(out() / fileA), flat.items.size());
  EXPECT_EQ(linesIn(out() / fileB), plain.items.size());
  auto rows = table(stdOut);
  ASSERT_EQ(rows.size(), 3u) << stdOut;
  const std::string nA = std::to_string(flat.items.size()), nB = std::to_string(plain.items.size());
  EXPECT_EQ(rows[a], (std::vector<std::string>{nA, nA, nA, "0", (out() / fileA).string(), "whole"}));
  EXPECT_EQ(rows["无此店铺"], (std::vector<std::string>{"-", "-", "-", "-", "-", "failed"}));
  EXPECT_EQ(rows[b], (std::vector<std::string>{nB, nB, nB, "0", (out() / fileB).string(), "whole"}));
  EXPECT_TRUE(text::contains(stdErr, "shop 无此店铺: not listed")) << stdErr;

  // Nothing new: no file, and the queue is whole.
  ended = run(queueArgs({a, b}, {"--new", "--pause", "0"}));
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << stdErr;
  EXPECT_EQ(csvFiles(out()), (std::set<std::string>{fileA, fileB}));
  rows = table(stdOut);
  EXPECT_EQ(rows[a], (std::vector<std::string>{nA, "0", "0", "0", "-", "nothing new"}));
  EXPECT_EQ(rows[b], (std::vector<std::string>{nB, "0", "0", "0", "-", "nothing new"}));

  // Every item again the same day: a file of its own beside the finished one, which stays. A shop
  // named twice is worked once.
  const std::string before = readFile(out() / fileB);
  ended = run(queueArgs({b, " " + b}, {"--pause", "0"}));
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << stdErr;
  const std::string second = b + "-" + today() + "-2.csv";
  EXPECT_EQ(csvFiles(out()), (std::set<std::string>{fileA, fileB, second}));
  EXPECT_EQ(linesIn(out() / second), plain.items.size());
  EXPECT_EQ(readFile(out() / fileB), before);
}

TEST_F(ShopQueue, TheBlockPageStopsTheQueueAndTheRestAreNotStarted) {
  const std::string first = utf8FromGbk(shopNamed("杭城潮流馆二店").name);
  const std::string blocking = utf8FromGbk(shopNamed("海风数码专营").name);
  const Shop& last = shopNamed("老街杂货铺");
  const Ended ended = run(queueArgs({first, blocking, utf8FromGbk(last.name)}, {"--pause", "0"}));
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1) << stdErr;
  EXPECT_EQ(csvFiles(out()), (std::set<std::string>{first + "-" + today() + ".csv"}));
  auto rows = table(stdOut);
  EXPECT_EQ(rows[first].back(), "whole");
  EXPECT_EQ(rows[blocking].back(), "stopped at the block or verification page");
  EXPECT_EQ(rows[utf8FromGbk(last.name)], (std::vector<std::string>{"-", "-", "-", "-", "-", "not started"}));
  EXPECT_GT(shopRequests(shopNamed("杭城潮流馆二店")), 0u);
  EXPECT_EQ(shopRequests(last), 0u) << "a page of the shop not started";
}

// Ctrl-C is the 停止 of the shop being exported: its items in progress are written, and the queue
// ends there.
TEST_F(ShopQueue, InterruptStopsTheShopBeingExportedAndTheQueue) {
  const Shop& first = shopNamed("杭城潮流馆二店");
  const std::vector<std::string> shops{utf8FromGbk(first.name), utf8FromGbk(shopNamed("老街杂货铺").name)};
  const fs::path firstFile = out() / (shops[0] + "-" + today() + ".csv");
  setLatency(100);  // the first shop is still being exported when Ctrl-C comes
  Luxi luxi(dir, queueArgs(shops, {"--pause", "0"}), options());
  ASSERT_TRUE(waitUntil([&] { return fs::exists(firstFile) && linesIn(firstFile) >= 1; }, 60s)) << luxi.err();
  luxi.signal(SIGINT);
  const Ended ended = luxi.wait(60s);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1) << luxi.err();
  const auto rows = table(luxi.out());
  EXPECT_EQ(rows.at(shops[0]).back(), "stopped");
  EXPECT_EQ(rows.at(shops[1]).back(), "not started");
  EXPECT_EQ(csvFiles(out()), (std::set<std::string>{firstFile.filename().string()}));
}

TEST_F(ShopQueue, AKilledQueueIsRefusedUnaskedAndGoesOnWithResume) {
  const Shop& done = shopNamed("杭城潮流馆二店");
  const Shop& cut = shopNamed("老街杂货铺");
  const std::vector<std::string> shops{utf8FromGbk(done.name), utf8FromGbk(cut.name)};
  const fs::path cutFile = out() / (shops[1] + "-" + today() + ".csv");
  {
    Luxi luxi(dir, queueArgs(shops, {"--new", "--pause", "0"}), options());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(cutFile) && linesIn(cutFile) >= 1; }, 60s)) << luxi.err();
    setLatency(50);  // the kill lands while the second shop's items are being captured
    ASSERT_TRUE(waitUntil([&] { return linesIn(cutFile) >= 3; }, 60s)) << luxi.err();
    luxi.signal(SIGKILL);
    EXPECT_FALSE(luxi.wait().exited);
  }
  setLatency(0);
  ASSERT_LT(linesIn(cutFile), cut.items.size());

  // Without --resume nothing starts: the unfinished file is named.
  Ended ended = run(queueArgs(shops, {"--new", "--pause", "0"}));
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 2) << stdErr;
  EXPECT_TRUE(text::contains(stdErr, cutFile.string() + " is unfinished")) << stdErr;

  // With it, the shop done is left alone and the cut one goes on in its own file.
  clearShopRequests();
  ended = run(queueArgs(shops, {"--new", "--pause", "0", "--resume"}));
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << stdErr;
  EXPECT_EQ(shopRequests(done), 0u);
  EXPECT_GT(shopRequests(cut), 0u);
  EXPECT_EQ(csvFiles(out()), (std::set<std::string>{shops[0] + "-" + today() + ".csv", cutFile.filename().string()}));
  EXPECT_EQ(linesIn(out() / (shops[0] + "-" + today() + ".csv")), done.items.size());
  const auto f = test_support::readExportFile(readFile(cutFile));
  std::set<std::string> prices;
  for (const auto& line : f.lines) prices.insert(line[7] + "|" + line[0]);
  EXPECT_EQ(prices.size(), cut.items.size()) << "every item once";
  const auto rows = table(stdOut);
  EXPECT_EQ(rows.at(shops[0]).back(), "done before");
  EXPECT_EQ(rows.at(shops[1]).back(), "whole");

  // A queue cut short on an earlier day leaves no shop out of the next morning's --resume run.
  ASSERT_EQ(ended.status, 0);
  writeFile(out() / ".luxi-queue", "19990101\n" + shops[0] + "\n");
  ended = run(queueArgs(shops, {"--new", "--pause", "0", "--resume"}));
  EXPECT_EQ(ended.status, 0) << stdErr;
  EXPECT_EQ(table(stdOut).at(shops[0]).back(), "nothing new");
}

// A busy page met by a shop doubles the pause before the next one.
TEST_F(ShopQueue, WaitsThePauseBetweenShopsAndTwiceThatAfterABusyPage) {
  const Shop& busy = shopNamed("杭城潮流馆二店");
  server.addRule({market::PageKind::Listing, busy.slug, 1, market::Failure::Busy});
  const std::vector<std::string> shops{utf8FromGbk(busy.name), utf8FromGbk(shopNamed("老街杂货铺").name),
                                       utf8FromGbk(shopNamed("江南布衣坊").name)};
  const Ended ended = run(queueArgs(shops, {"--pause", "1"}));
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << stdErr;
  const auto at = stdErr.find("waiting 2 s before the next shop");
  ASSERT_NE(at, std::string::npos) << stdErr;
  EXPECT_NE(stdErr.find("waiting 1 s before the next shop", at), std::string::npos) << stdErr;
}

TEST_F(ShopQueue, WrongUsageEndsWithStatusTwo) {
  const std::string outDir = out().string(), csv = (dir / "x.csv").string();
  const std::vector<std::vector<std::string>> wrong = {
      {"export", "--shop", "a", "--shop", "b", "--out", csv},
      {"export", "--shop", "a", "--shop", "b"},
      {"export", "--out-dir", outDir},
      {"export", "--shop", "a", "--out-dir", outDir, "--by-category"},
      {"export", "--shop", "a", "--out-dir", outDir, "--category", "女装"},
      {"export", "--shop", "a", "--out-dir", outDir, "--overwrite"},
      {"export", "--links", "12345678901", "--out-dir", outDir},
      {"export", "--shop", "a", "--out", csv, "--pause", "0"},
      {"export", "--shop", "a", "--out-dir", outDir, "--pause", "-1"},
      {"export", "--shop", "  ", "--out-dir", outDir},
      {"export", "--shops-file", (dir / "none.txt").string(), "--out-dir", outDir},
  };
  writeFile(dir / "empty.txt", "# nobody\n\n");
  auto cases = wrong;
  cases.push_back({"export", "--shops-file", (dir / "empty.txt").string(), "--out-dir", outDir});
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    Luxi luxi(dir, args, options());
    const Ended ended = luxi.wait();
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 2) << luxi.err();
    EXPECT_TRUE(text::contains(luxi.err(), "Usage: luxi")) << luxi.err();
  }
  EXPECT_EQ(server.count(), 0u);
  EXPECT_FALSE(fs::exists(out()));
}

TEST(QueueNames, FileStemsAndShopsFile) {
  const std::pair<const char*, const char*> stems[] = {
      {"  江南布衣坊 \t", "江南布衣坊"},
      {"a/b", "a_b"},
      {"a\x01" "b\x7f", "a_b_"},
      {"../x", ".._x"},
  };
  for (const auto& [name, stem] : stems) EXPECT_EQ(queueFileStem(name), stem) << name;
  EXPECT_EQ(shopsFromText("\xEF\xBB\xBF" "a\r\n# b\n   \n  c d  \n#\ne"),
            (std::vector<std::string>{"a", "c d", "e"}));
  EXPECT_TRUE(shopsFromText("").empty());
}

}  // namespace
}  // namespace luxi::app
