// `luxi export` end to end: the real luxi program as a process, against the local marketplace on a
// loopback port, with its own cookie file and no display.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/command_test.h"
#include "export/field_rules.h"
#include "export/item_details.h"
#include "history/history.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "support/export_file.h"
#include "support/luxi_process.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using market::catalogue;
using market::Item;
using market::PageKind;
using test_support::Ended;
using test_support::Luxi;
using test_support::readFile;
using test_support::waitUntil;
using test_support::writeFile;

// Column indexes of the CSV line the tests read.
constexpr std::size_t kTitleCell = 0, kPriceCell = 7, kPicturesCell = 35;

// ---- The export file ----

using test_support::ExportFile;

ExportFile readExport(const fs::path& csv) { return test_support::readExportFile(readFile(csv)); }

// The picture names of a line's 新图片 cell ("name:0:k:|;" per picture).
std::vector<std::string> pictureNames(const std::vector<std::string>& line) {
  std::vector<std::string> names;
  for (const std::string& entry : text::split(line[kPicturesCell], ";"))
    names.push_back(entry.substr(0, entry.find(':')));
  return names;
}

const std::string& csvHeader() {
  static const std::string header = exporting::buildFieldRules().csvHeader;
  return header;
}

// Items whose lines the tests can tell apart by their title cell: distinct titles that the CSV
// writes unquoted and unchanged.
std::vector<const Item*> pickItems(std::size_t n, std::size_t skip = 0) {
  std::vector<const Item*> items;
  std::set<std::string> titles;
  for (const Item& item : catalogue().items) {
    // An item whose page shows no picture is told apart in the summary: tests that want one pick
    // it themselves.
    if (item.pictures == 0) continue;
    if (item.readTitle.find_first_of(",\"\\") != std::string::npos || !titles.insert(item.readTitle).second)
      continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    items.push_back(&item);
    if (items.size() == n) break;
  }
  return items;
}

// The written lines by item id; an item written twice, or a line of no chosen item, fails.
std::map<std::string, std::vector<std::string>> linesByItem(const ExportFile& f,
                                                            const std::vector<const Item*>& items) {
  std::map<std::string, std::vector<std::string>> byId;
  for (const auto& line : f.lines) {
    const Item* found = nullptr;
    for (const Item* item : items)
      if (!line.empty() && line[kTitleCell] == item->readTitle) found = item;
    if (!found) {
      ADD_FAILURE() << "a line of no chosen item: " << text::utf8FromGbk(line.empty() ? "" : line[0]);
      continue;
    }
    EXPECT_TRUE(byId.emplace(found->id, line).second) << "item written twice: " << found->id;
  }
  return byId;
}

// Every picture a written line names is a JPEG in the picture folder, the count the item has; the
// folder holds nothing else.
void expectPicturesInPlace(const fs::path& folder, const std::map<std::string, std::vector<std::string>>& lines) {
  std::size_t named = 0;
  for (const auto& [id, line] : lines) {
    const Item* item = catalogue().item(id);
    const auto names = pictureNames(line);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(item->pictures)) << id;
    for (const std::string& name : names) {
      const std::string picture = readFile(folder / (name + ".tbi"));
      EXPECT_EQ(picture.substr(0, 2), "\xFF\xD8") << name << " of " << id;
      ++named;
    }
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.path().extension() == ".tbi";
  EXPECT_EQ(files, named);
}

std::string idsText(const std::vector<const Item*>& items, const std::string& separator = " ") {
  std::string s;
  for (const Item* item : items) s += (s.empty() ? "" : separator) + item->id;
  return s;
}

// ---- The fixture: a local marketplace and a scratch folder ----

class ExportCommand : public test_support::CommandTest {
 protected:
  std::vector<std::string> exportArgs(const std::string& links, std::vector<std::string> more = {}) const {
    std::vector<std::string> args{"export", "--links", links, "--out", csv().string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  fs::path csv() const { return dir / "items.csv"; }
  // Starts an export and stops it with Ctrl-C once `lines` lines are in the file: an unfinished
  // export.
  void exportSomeThenInterrupt(const std::vector<std::string>& args, std::size_t lines) {
    Luxi luxi(dir, args, options());
    ASSERT_TRUE(waitUntil([&] { return readExport(csv()).lines.size() >= lines; }, 30s)) << luxi.err();
    luxi.signal(SIGINT);
    const Ended ended = luxi.wait(30s);
    ASSERT_TRUE(ended.exited);
    ASSERT_EQ(ended.status, 1) << luxi.err();
  }
  fs::path pictures() const { return dir / "items"; }
  // Item-page requests of an item in its export so far (link adding asked once before).
  std::size_t captures(const Item& item) const {
    const std::size_t n = server.count(PageKind::Item, item.id);
    return n > 0 ? n - 1 : 0;
  }
};

TEST_F(ExportCommand, ExportsEveryItemWithItsPicturesAndLog) {
  const auto items = pickItems(4);
  ASSERT_EQ(items.size(), 4u);
  // As pasted into the links box: a whole address, ids on lines of their own, text around them.
  const std::string links = market::itemAddress(*items[0], server.hostPort()) + "\n" + items[1]->id +
                            "\r\n宝贝 " + items[2]->id + "，" + items[3]->id + "\n";
  const fs::path log = dir / "run.log";
  Luxi luxi(dir, exportArgs(links, {"--log", log.string()}), options());
  const Ended ended = luxi.wait();
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << luxi.err();

  const ExportFile f = readExport(csv());
  EXPECT_EQ(f.header, csvHeader());
  EXPECT_EQ(f.header.size(), 347u);
  EXPECT_TRUE(f.wellFormed);
  ASSERT_EQ(f.lines.size(), items.size());
  const auto byId = linesByItem(f, items);
  EXPECT_EQ(byId.size(), items.size());
  for (const auto& [id, line] : byId) EXPECT_EQ(line[kPriceCell], catalogue().item(id)->price) << id;
  expectPicturesInPlace(pictures(), byId);

  // Standard error: the run log's lines, the window's message and the progress lines.
  const std::string err = luxi.err();
  for (const Item* item : items)
    EXPECT_TRUE(text::contains(err, text::utf8FromGbk(item->readTitle) + "  下载宝贝成功。")) << err;
  EXPECT_TRUE(text::contains(err, "下载完毕\n")) << err;
  EXPECT_TRUE(text::contains(err, "progress 4/4\n")) << err;

  // The saved log: GBK, "N：text" lines with CR LF, one success line per item.
  const std::string saved = readFile(log);
  std::string expected;
  int n = 0;
  for (const std::string& line : text::split(saved, "\r\n")) {
    ++n;
    EXPECT_EQ(line.rfind(std::to_string(n) + text::gbk("："), 0), 0u) << text::utf8FromGbk(line);
    EXPECT_TRUE(text::contains(line, text::gbk("  下载宝贝成功。"))) << text::utf8FromGbk(line);
  }
  EXPECT_EQ(n, 4);
  EXPECT_EQ(saved.substr(saved.size() - 2), "\r\n");
  // The marketplace's cookies went to the cookie file given, saved as the program ended.
  EXPECT_TRUE(fs::exists(dir / "cookies.txt"));
}

TEST_F(ExportCommand, TakesTheLinksFromAFileOrStandardInput) {
  const auto items = pickItems(2, 4);
  const std::string links = "链接：\n" + market::itemAddress(*items[0], server.hostPort()) + "\n" +
                            market::itemAddress(*items[1], server.hostPort()) + "\n";
  writeFile(dir / "links.txt", links);
  struct Case {
    std::string how;
    std::optional<std::string> input;
  } cases[] = {{"@" + (dir / "links.txt").string(), std::nullopt}, {"-", links}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Luxi luxi(dir, exportArgs(c.how), options(c.input));
    const Ended ended = luxi.wait();
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 0) << luxi.err();
    const ExportFile f = readExport(csv());
    EXPECT_TRUE(f.wellFormed);
    EXPECT_EQ(linesByItem(f, items).size(), 2u);
  }
}

TEST_F(ExportCommand, GivesADeadItemUpAfterItsRetriesAndReportsIt) {
  const auto items = pickItems(3, 6);
  const Item& dead = *items[1];
  // Link adding finds the item; every later download of its page is cut short (a close would be
  // sent once more when it met a kept connection, and count twice here).
  {
    std::lock_guard lock(hookMutex);
    onRequest = [this, id = dead.id, armed = std::make_shared<std::atomic<bool>>(false)](
                    const market::LoggedRequest& r) {
      if (r.kind == PageKind::Item && r.itemId == id && !armed->exchange(true))
        server.addRule({PageKind::Item, id, -1, market::Failure::Cut});
    };
  }
  const fs::path log = dir / "run.log";
  Luxi luxi(dir, exportArgs(idsText(items), {"--retries", "2", "--log", log.string()}), options());
  const Ended ended = luxi.wait();
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1) << luxi.err();
  EXPECT_EQ(captures(dead), 2u);

  const ExportFile f = readExport(csv());
  EXPECT_TRUE(f.wellFormed);
  const auto byId = linesByItem(f, items);
  EXPECT_EQ(byId.size(), 2u);
  EXPECT_EQ(byId.count(dead.id), 0u);

  const std::string err = luxi.err();
  EXPECT_TRUE(text::contains(err, "given up")) << err;
  EXPECT_TRUE(text::contains(err, "item.htm?id=" + dead.id)) << err;
  EXPECT_FALSE(text::contains(err, "下载完毕")) << err;

  EXPECT_TRUE(text::contains(err, "given up (" + dead.id + ")")) << err;

  // The saved log tells the whole story: both tries of the dead item, then that it was given up,
  // beside the two successes, and the summary.
  const std::string retry = text::gbk("  下载宝贝失败（回复不完整），尝试重新下载。");
  const auto lines = text::split(readFile(log), "\r\n");
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_TRUE(text::contains(lines.back(), text::gbk("下载结束，文件中有2个宝贝，1个宝贝未能下载。"))) << lines.back();
  int retries = 0;
  for (const std::string& line : lines) retries += text::contains(line, dead.readTitle + retry);
  EXPECT_EQ(retries, 2);
  const std::string givenUp =
      dead.readTitle + text::gbk("  下载失败2次，已放弃：") + market::itemAddress(dead, server.hostPort());
  int told = 0;
  for (const std::string& line : lines) {
    if (text::contains(line, givenUp)) ++told;
    if (text::contains(line, dead.readTitle + retry)) {
      EXPECT_EQ(told, 0) << "a retry after the item was given up";
    }
  }
  EXPECT_EQ(told, 1) << readFile(log);
}

// An item page naming a picture on a host whose name leads to the seller's own machine: the
// picture is refused before any connection, left out for good and told; the item is written.
TEST_F(ExportCommand, APictureWhoseNameLeadsToAPrivateAddressIsLeftOutAndTheItemWritten) {
  std::vector<const Item*> items;
  for (const Item* item : pickItems(20))
    if (item->pictures >= 2 && items.size() < 2) items.push_back(item);
  ASSERT_EQ(items.size(), 2u);
  const Item& item = *items[0];
  const std::string port = server.hostPort().substr(server.hostPort().find(':'));
  server.setPageChanger([&item, this, port](PageKind kind, std::string& body) {
    if (kind == PageKind::Item)
      body = text::replaceAll(body, market::pictureAddress(item, 1, 40, server.hostPort()),
                              market::pictureAddress(item, 1, 40, "localhost" + port));
  });
  Luxi luxi(dir, exportArgs(idsText(items), {"--retries", "2"}), options());
  const Ended ended = luxi.wait();
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1) << luxi.err();
  const auto byId = linesByItem(readExport(csv()), items);
  ASSERT_EQ(byId.size(), 2u);
  EXPECT_EQ(pictureNames(byId.at(item.id)).size(), static_cast<std::size_t>(item.pictures - 1));
  EXPECT_EQ(server.count(PageKind::Picture, item.id), static_cast<std::size_t>(item.pictures - 1));
  const std::string err = luxi.err();
  EXPECT_TRUE(text::contains(err, text::utf8FromGbk(item.readTitle) + "  宝贝图片下载失败，已略过：" +
                                      market::pictureAddress(item, 1, 400, "localhost" + port)))
      << err;
  EXPECT_TRUE(text::contains(err, "1 missing some pictures (" + item.id + " picture 2)")) << err;
}

// A listing entry whose link names no id: the item is still given up and counted, and the summary
// names it by its title, the only name it has.
TEST_F(ExportCommand, AGivenUpItemWhoseLinkHasNoIdIsNamedByItsTitle) {
  const std::string shopName = "杭城潮流馆二店";
  const market::Shop* shop = nullptr;
  for (const market::Shop& s : catalogue().shops)
    if (s.name == text::gbk(shopName)) shop = &s;
  ASSERT_NE(shop, nullptr);
  const Item& nameless = catalogue().items[shop->items.front()];
  server.setPageChanger([id = nameless.id](PageKind kind, std::string& body) {
    if (kind == PageKind::Listing) body = text::replaceAll(body, "item.htm?id=" + id + "\"", "item.htm?id=\"");
  });
  Luxi luxi(dir, {"export", "--shop", shopName, "--retries", "1", "--out", csv().string()}, options());
  const Ended ended = luxi.wait();
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1) << luxi.err();
  EXPECT_EQ(readExport(csv()).lines.size(), shop->items.size() - 1);
  const std::string err = luxi.err();
  EXPECT_TRUE(text::contains(err, ", 1 given up (\"" + text::utf8FromGbk(nameless.readTitle) + "\")")) << err;
}

TEST_F(ExportCommand, IdsNotAddedAreNamedAndTheRunEndsWithStatusOne) {
  const auto items = pickItems(3, 10);
  const Item& unreadable = *items[1];
  server.addRule({PageKind::Item, unreadable.id, -1, market::Failure::ServerError});
  const fs::path log = dir / "run.log";
  Luxi luxi(dir, exportArgs(idsText(items) + " 99999999999", {"--log", log.string()}), options());
  const Ended ended = luxi.wait();
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1) << luxi.err();

  // The others are exported all the same.
  const ExportFile f = readExport(csv());
  EXPECT_TRUE(f.wellFormed);
  const auto byId = linesByItem(f, items);
  EXPECT_EQ(byId.size(), 2u);
  EXPECT_EQ(byId.count(unreadable.id), 0u);

  const std::string err = luxi.err();
  EXPECT_TRUE(text::contains(err, "4 ids given, 2 added; not added: " + unreadable.id + " 99999999999\n")) << err;
  EXPECT_TRUE(text::contains(err, "luxi export: 2 of 4 items written to " + csv().string() + ", 2 not added (" +
                                      unreadable.id + " 99999999999)\n"))
      << err;
  const std::string saved = readFile(log);
  EXPECT_TRUE(text::contains(saved, unreadable.id + text::gbk("  宝贝页面下载失败（错误状态 500），未能添加。"))) << saved;
  // The marketplace's page for an id no item has says the item is gone.
  EXPECT_TRUE(text::contains(saved, "99999999999" + text::gbk("  宝贝已下架或删除，未能添加。"))) << saved;
}

// ---- Under injected failures ----

// The items with the fewest pictures: drawing pictures is what costs the marketplace most.
std::vector<const Item*> fewestPictures(std::size_t n) {
  auto items = pickItems(catalogue().items.size());
  std::stable_sort(items.begin(), items.end(), [](const Item* a, const Item* b) { return a->pictures < b->pictures; });
  EXPECT_GE(items.size(), n);
  items.resize(std::min(n, items.size()));
  return items;
}

// How an export under injected failures ended.
struct FaultedExport {
  Ended ended;
  std::string err, summary;  // summary: the last line, from "luxi export: "
  std::map<std::string, std::vector<std::string>> byId;
  bool whole = false;  // every item written with every picture
};

class ExportUnderFaults : public ExportCommand {
 protected:
  // Exports `items` and checks what holds whatever failed: each item written once with its own
  // data or named in the summary, every picture named is a picture file in the folder and nothing
  // else is there, each picture left out is told, and the status is 0 exactly when the export is
  // whole.
  FaultedExport exportAndCheck(const std::vector<const Item*>& items, const std::vector<std::string>& more,
                               std::chrono::milliseconds limit) {
    FaultedExport r;
    Luxi luxi(dir, exportArgs(idsText(items), more), options());
    r.ended = luxi.wait(limit);
    EXPECT_TRUE(r.ended.exited);
    r.err = luxi.err();
    const auto at = r.err.rfind("luxi export: ");
    r.summary = at == std::string::npos ? r.err : r.err.substr(at);

    const ExportFile f = readExport(csv());
    EXPECT_EQ(f.header, csvHeader());
    EXPECT_TRUE(f.wellFormed);
    r.byId = linesByItem(f, items);  // an item written twice fails here
    for (const Item* item : items) {
      if (r.byId.count(item->id)) continue;
      EXPECT_EQ(r.ended.status, 1);
      EXPECT_TRUE(text::contains(r.summary, " " + item->id) || text::contains(r.summary, "(" + item->id))
          << item->id << " neither written nor named: " << r.summary;
    }
    bool picturesLeftOut = false;
    for (const auto& [id, line] : r.byId)
      picturesLeftOut |= static_cast<int>(pictureNames(line).size()) < catalogue().item(id)->pictures;
    r.whole = r.byId.size() == items.size() && !picturesLeftOut;
    EXPECT_EQ(r.ended.status == 0, r.whole) << r.summary;

    // What was written is the items' own data, not an error page's: the price from the item page,
    // the place from the item-info page, the description from its page.
    for (const auto& [id, line] : r.byId) {
      const Item& item = *catalogue().item(id);
      EXPECT_EQ(line[kPriceCell], item.price) << id;
      EXPECT_EQ(line[4], exporting::splitLocation(item.location).province) << id;
      EXPECT_TRUE(text::contains(line[24], text::gbk("货号：") + id.substr(id.size() - 5))) << id;
    }
    // Every picture named is a picture file in the folder, and the folder holds nothing else. Each
    // picture left out is told in the run log, and its item named in the summary.
    // Items written with some pictures are named first, then those without any.
    const auto leftOutAt = std::min(r.summary.find("missing some pictures ("), r.summary.find("without any picture ("));
    const std::string leftOutNamed = leftOutAt == std::string::npos ? "" : r.summary.substr(leftOutAt);
    std::size_t named = 0;
    for (const auto& [id, line] : r.byId) {
      const Item& item = *catalogue().item(id);
      const auto names = pictureNames(line);
      for (const std::string& name : names) {
        EXPECT_EQ(readFile(pictures() / (name + ".tbi")).substr(0, 3), "\xFF\xD8\xFF") << name << " of " << id;
        ++named;
      }
      const int leftOut = item.pictures - static_cast<int>(names.size());
      EXPECT_GE(leftOut, 0) << id;
      int told = 0;
      for (int k = 0; k < item.pictures; ++k)
        told += text::contains(r.err, text::utf8FromGbk(item.readTitle) + "  宝贝图片下载失败，已略过：" +
                                          market::pictureAddress(item, k, 400, server.hostPort()));
      EXPECT_GE(told, leftOut) << id;  // a capture that gave its row back may have told one too
      if (leftOut > 0) {
        EXPECT_TRUE(text::contains(leftOutNamed, id)) << id << " not named: " << r.summary;
      }
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(pictures())) files += entry.path().extension() == ".tbi";
    EXPECT_EQ(files, named);
    return r;
  }
};

// 150 items while a fifth of all requests fail in every quick way a server can fail: each item is
// written exactly once with good pictures, or the run ends with status 1 and names it.
TEST_F(ExportUnderFaults, MixedFailuresLeaveEveryItemWrittenOnceOrNamed) {
  market::Knobs knobs;
  knobs.latencyMs = 2;
  knobs.failShare = 0.2;
  knobs.failKind = market::Failure::Mixed;
  knobs.seed = 11;
  server.setKnobs(knobs);
  const FaultedExport r = exportAndCheck(fewestPictures(150), {}, 240s);
  std::cout << "[ result   ] " << r.summary;
}

// One kind of failure at a time, on a fifth of the picture requests. A passing kind, given tries
// enough, ends with every item written with all its pictures; a lasting one leaves out the
// pictures it hits, names their items, and the status is 1. (A page that fails makes its row wait
// a second, then twice as long each time: at a fifth of every request the slowest of a few dozen
// items waits for minutes, so the mixed test above keeps that share on every request.)
struct FaultCase {
  const char* name;
  market::Failure kind;  // Hang: a short one, then the connection closes unanswered
  bool lasting = false;  // the first item's pictures fail so every time
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ExportUnderFaultsOfOneKind : public ExportUnderFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ExportUnderFaultsOfOneKind, EndsWholeOrNamesWhatIsLeftOut) {
  const FaultCase& c = GetParam();
  std::vector<const Item*> items;
  for (const Item* item : pickItems(catalogue().items.size()))
    if (item->pictures == 4 && items.size() < 30) items.push_back(item);
  ASSERT_EQ(items.size(), 30u);
  market::Knobs knobs;
  knobs.latencyMs = 2;
  knobs.sharesOnly = PageKind::Picture;
  if (c.kind == market::Failure::Hang) {
    knobs.hangShare = 0.2;
    knobs.hangMs = 300;
  } else {
    knobs.failShare = 0.2;
    knobs.failKind = c.kind;
  }
  server.setKnobs(knobs);
  const Item& hit = *items[0];
  if (c.lasting) server.addRule({PageKind::Picture, hit.id, -1, c.kind});

  const FaultedExport r = exportAndCheck(items, {"--retries", "12"}, 120s);
  if (!c.lasting) {
    EXPECT_TRUE(r.whole) << r.summary;
    EXPECT_EQ(r.ended.status, 0) << r.err;
    return;
  }
  // Written without the pictures that failed for good, and named for them.
  EXPECT_EQ(r.ended.status, 1) << r.err;
  ASSERT_EQ(r.byId.count(hit.id), 1u) << r.summary;
  EXPECT_TRUE(pictureNames(r.byId.at(hit.id)).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExportUnderFaultsOfOneKind,
    ::testing::Values(FaultCase{"close", market::Failure::Close}, FaultCase{"empty", market::Failure::Empty},
                      FaultCase{"server_error", market::Failure::ServerError}, FaultCase{"cut", market::Failure::Cut},
                      FaultCase{"loop", market::Failure::Loop}, FaultCase{"hang", market::Failure::Hang},
                      FaultCase{"not_found", market::Failure::NotFound, true},
                      // A picture server that closes every connection for one item's pictures: a
                      // passing kind that lasts, so the item is written without them, never lost.
                      FaultCase{"closing_for_good", market::Failure::Close, true},
                      FaultCase{"html_for_a_picture", market::Failure::Block, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(ExportCommand, InterruptFinishesTheItemsInProgressThenEnds) {
  const auto items = pickItems(12, 8);
  ASSERT_EQ(items.size(), 12u);
  setLatency(150);  // an item takes about a second: the run is still going when interrupted
  Luxi luxi(dir, exportArgs(idsText(items)), options());
  ASSERT_TRUE(waitUntil([&] { return readExport(csv()).lines.size() >= 1; }));

  std::set<std::string> inProgress;
  for (const Item* item : items)
    if (captures(*item) > 0) inProgress.insert(item->id);
  luxi.signal(SIGINT);
  const Ended ended = luxi.wait();
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1) << luxi.err();

  const ExportFile f = readExport(csv());
  EXPECT_EQ(f.header, csvHeader());
  EXPECT_TRUE(f.wellFormed);
  const auto byId = linesByItem(f, items);
  for (const std::string& id : inProgress) EXPECT_EQ(byId.count(id), 1u) << "in progress, not written: " << id;
  EXPECT_LT(byId.size(), items.size());
  expectPicturesInPlace(pictures(), byId);
  EXPECT_TRUE(text::contains(luxi.err(), "stopping")) << luxi.err();
}

TEST_F(ExportCommand, InterruptWhileAddingLinksEndsWithStatusOne) {
  const auto items = pickItems(3);
  setLatency(3000);
  Luxi luxi(dir, exportArgs(idsText(items)), options());
  ASSERT_TRUE(waitUntil([&] { return server.count(PageKind::Item) >= 1; }));
  luxi.signal(SIGINT);
  const Ended ended = luxi.wait(10s);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1);
  EXPECT_FALSE(fs::exists(csv()));
}

TEST_F(ExportCommand, SecondInterruptEndsAtOnce) {
  const auto items = pickItems(2);
  // Every item-info page hangs: the items in progress would take the whole download limit.
  server.addRule({PageKind::ItemInfo, {}, -1, market::Failure::Hang});
  Luxi luxi(dir, exportArgs(idsText(items)), options());
  ASSERT_TRUE(waitUntil([&] { return server.count(PageKind::ItemInfo) >= 1; }));
  luxi.signal(SIGINT);
  ASSERT_TRUE(waitUntil([&] { return text::contains(luxi.err(), "stopping"); }));
  luxi.signal(SIGINT);
  const Ended ended = luxi.wait(10s);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(readExport(csv()).lines.size(), 0u);
}

TEST_F(ExportCommand, RunsThatExportNothingEndWithStatusOne) {
  const auto items = pickItems(1);
  struct Case {
    std::string name, links, out, says;
    bool blocked = false;  // every page is the block page
    bool closed = false;   // every connection is closed without a reply
    bool verification = false;  // every item page is the verification page
  } cases[] = {
      {"no id in the links", "no item here", csv().string(), "请输入格式正确的宝贝链接或宝贝id"},
      {"no such item", "99999999999", csv().string(), "no item found"},
      {"file not writable", items[0]->id, (dir / "missing" / "items.csv").string(), "无法写入文件"},
      {"the block page", items[0]->id, csv().string(), "no item found, stopped at the marketplace's block page", true},
      {"nothing answers", items[0]->id, csv().string(), "no item found: the marketplace could not be reached", false,
       true},
      {"nothing answers, told in the run log", items[0]->id, csv().string(),
       "无法连接到淘宝网，链接未能添加，请检查网络后再试。", false, true},
      {"the verification page", items[0]->id, csv().string(),
       "no item found, stopped: the marketplace asks for verification", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market::Knobs knobs;
    knobs.blockAll = c.blocked;
    knobs.failShare = c.closed ? 1 : 0;
    server.setKnobs(knobs);
    server.clearRules();
    if (c.verification) server.addRule({PageKind::Item, "", -1, market::Failure::Verification});
    Luxi luxi(dir, {"export", "--links", c.links, "--out", c.out}, options());
    const Ended ended = luxi.wait();
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 1);
    EXPECT_TRUE(text::contains(luxi.err(), c.says)) << luxi.err();
  }
}

TEST_F(ExportCommand, WrongUsageEndsWithStatusTwoAndHelpExplains) {
  const std::string out = csv().string();
  const std::vector<std::vector<std::string>> wrong = {
      {"bogus"},
      {"export"},
      {"export", "--links"},
      {"export", "--out", out},
      {"export", "--links", "12345678901"},
      {"export", "--links", "12345678901", "--out", (dir / "items.txt").string()},
      {"export", "--links", "12345678901", "--out", (dir / ".csv").string()},
      {"export", "--links", "12345678901", "--out", out, "--retries", "-1"},
      {"export", "--links", "12345678901", "--out", out, "--retries", "two"},
      {"export", "--links", "12345678901", "--out", out, "--colour"},
      {"export", "--links", "12345678901", "--out", out, "--resume=yes"},
      {"export", "--links", "@" + (dir / "no-such-file").string(), "--out", out},
      // Rule options whose values are wrong, and rules files that cannot be read or hold a wrong line.
      {"export", "--links", "12345678901", "--out", out, "--markup", "ten"},
      {"export", "--links", "12345678901", "--out", out, "--round", "up"},
      {"export", "--links", "12345678901", "--out", out, "--stock", "-3"},
      {"export", "--links", "12345678901", "--out", out, "--replace", "正品"},
      {"export", "--links", "12345678901", "--out", out, "--remove-keeper=yes"},
      {"export", "--links", "12345678901", "--out", out, "--rules", (dir / "no-such-file").string()},
      {"export", "--links", "12345678901", "--out", out, "--rules", (dir / "bad-rules.txt").string()},
  };
  writeFile(dir / "bad-rules.txt", "# rules\nmarkup = 10\nround = up\n");
  for (const auto& args : wrong) {
    SCOPED_TRACE(args.size() > 1 ? args.back() : args.front());
    Luxi luxi(dir, args, options());
    const Ended ended = luxi.wait();
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 2);
    EXPECT_TRUE(text::contains(luxi.err(), "Usage: luxi")) << luxi.err();
    EXPECT_EQ(server.count(), 0u);
    EXPECT_FALSE(fs::exists(csv()));
  }
  {
    // The rules file's wrong line is named by its number.
    Luxi luxi(dir, wrong.back(), options());
    ASSERT_EQ(luxi.wait().status, 2);
    EXPECT_TRUE(text::contains(luxi.err(), "bad-rules.txt, line 3: round takes cent, yuan or .90")) << luxi.err();
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"export", "--help"}}) {
    SCOPED_TRACE(args.front());
    Luxi luxi(dir, args, options());
    const Ended ended = luxi.wait();
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 0);
    for (const char* word : {"--links", "@FILE", "--out", "--resume", "--log", "--retries", "Ctrl-C", "Exit status",
                             "LUXI_MARKETPLACE", "--markup", "--replace", "--rules FILE"})
      EXPECT_TRUE(text::contains(luxi.out(), word)) << word;
  }
}

TEST_F(ExportCommand, DrawsAProgressBarOnATerminal) {
  const auto items = pickItems(2);
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  std::string shown;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {  // ends with EIO once the program has closed the terminal
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
  });
  Luxi::Options o = options();
  o.stderrFd = terminal;
  Luxi luxi(dir, exportArgs(idsText(items)), o);
  close(terminal);
  const Ended ended = luxi.wait();
  reader.join();
  close(master);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0);
  // The bar is redrawn in place; finished, it shows every item written.
  EXPECT_TRUE(text::contains(shown, "\r\033[K[")) << shown;
  EXPECT_TRUE(text::contains(shown, "[########################] 2/2")) << shown;
  EXPECT_FALSE(text::contains(shown, "progress ")) << shown;
  EXPECT_TRUE(text::contains(shown, "下载完毕")) << shown;
}

// ---- Going on with an interrupted export ----

// The marketplace goes away mid-export: about ten seconds of nothing answering end the run as a
// stop does, told as such; every row not written waits, none is given up, and --resume later
// writes the rest.
TEST_F(ExportCommand, AMarketplaceGoneMidExportEndsTheRunAndTheFileGoesOnLater) {
  const auto items = pickItems(30);
  ASSERT_EQ(items.size(), 30u);
  setLatency(40);
  const fs::path log = dir / "log.txt";
  const auto args = exportArgs(idsText(items), {"--resume", "--log", log.string()});
  Luxi luxi(dir, args, options());
  ASSERT_TRUE(waitUntil([&] { return readExport(csv()).lines.size() >= 3; }, 30s)) << luxi.err();
  const int port = server.port();
  server.stop();
  const Ended ended = luxi.wait(60s);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1);

  const ExportFile cut = readExport(csv());
  EXPECT_TRUE(cut.wellFormed);
  const std::string written = std::to_string(cut.lines.size());
  ASSERT_LT(cut.lines.size(), items.size());
  expectPicturesInPlace(pictures(), linesByItem(cut, items));
  const std::string told = "无法连接到淘宝网，导出已停止：已写入" + written + "/30个宝贝。稍后导出到同一文件即可继续。";
  EXPECT_NE(luxi.err().find(told), std::string::npos) << luxi.err();
  EXPECT_TRUE(text::contains(luxi.err(), "--resume")) << luxi.err();
  EXPECT_FALSE(text::contains(luxi.err(), "given up")) << luxi.err();
  EXPECT_TRUE(text::contains(readFile(log), text::gbk(told))) << text::utf8FromGbk(readFile(log));

  ASSERT_EQ(server.start(port), port);
  Luxi again(dir, args, options());
  const Ended resumed = again.wait(60s);
  ASSERT_TRUE(resumed.exited);
  EXPECT_EQ(resumed.status, 0) << again.err();
  const ExportFile whole = readExport(csv());
  const auto byId = linesByItem(whole, items);
  EXPECT_EQ(byId.size(), items.size());
  expectPicturesInPlace(pictures(), byId);
  EXPECT_TRUE(text::contains(again.err(), "(" + written + " of them already there)")) << again.err();
}

// Stopped with Ctrl-C and resumed: the closing text counts the whole file, the items the first run
// wrote included, and says it once.
TEST_F(ExportCommand, TheSummaryAfterAStopAndResumeTellsTheWholeFileOnce) {
  std::vector<const Item*> items;
  int bare = 0, shortOfOne = 0;
  for (const Item& item : catalogue().items) {
    if (item.pictures == 0 && bare < 6) {
      items.push_back(&item);
      ++bare;
    } else if (item.pictures == 2 && shortOfOne < 6) {
      items.push_back(&item);
      ++shortOfOne;
      server.addRule({PageKind::Picture, item.id, 1, market::Failure::NotFound});  // one picture gone
    }
  }
  ASSERT_EQ(items.size(), 12u);
  setLatency(100);
  const auto args = exportArgs(idsText(items), {"--resume"});
  Luxi first(dir, args, options());
  ASSERT_TRUE(waitUntil([&] { return readExport(csv()).lines.size() >= 3; }, 30s)) << first.err();
  first.signal(SIGINT);
  ASSERT_TRUE(first.wait().exited);
  const std::size_t before = readExport(csv()).lines.size();
  ASSERT_LT(before, items.size());

  Luxi again(dir, args, options());
  const Ended ended = again.wait(60s);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1);  // pictures are missing from the file
  const std::string err = again.err();
  EXPECT_TRUE(text::contains(err, "luxi export: 12 of 12 items written to " + csv().string() + " (" +
                                      std::to_string(before) + " of them already there), 6 missing some pictures ("))
      << err;
  EXPECT_TRUE(text::contains(err, ", 6 without any picture (")) << err;
  const auto count = [&err](const std::string& what) {
    int n = 0;
    for (auto at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("luxi export: 12 of 12"), 1) << err;
  EXPECT_EQ(count("下载结束，文件中有12个宝贝，6个宝贝缺少部分图片，6个宝贝没有图片"), 1) << err;
  // No tick for an item written without pictures.
  for (const Item* item : items)
    EXPECT_FALSE(text::contains(err, text::utf8FromGbk(item->readTitle) + "  下载宝贝成功。")) << item->id;
}

TEST_F(ExportCommand, KilledAtRandomPointsAndResumedWritesEveryItemOnceWithItsPictures) {
  const auto items = pickItems(60);
  ASSERT_EQ(items.size(), 60u);
  setLatency(20);  // slow enough that every kill lands while items are being captured
  const auto args = exportArgs(idsText(items), {"--resume"});
  std::mt19937 random(std::random_device{}());
  std::size_t lines = 0;
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE("kill " + std::to_string(trial + 1));
    Luxi luxi(dir, args, options());
    const std::size_t enough = lines + 1 + random() % 8;
    ASSERT_TRUE(waitUntil([&] { return readExport(csv()).lines.size() >= enough; }, 30s)) << luxi.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
    luxi.signal(SIGKILL);
    EXPECT_FALSE(luxi.wait().exited);
    lines = readExport(csv()).lines.size();
    ASSERT_LT(lines, items.size());
    // A torn or unrecorded last line is cut by the next run.
    if (lines > 0) --lines;
  }

  Luxi last(dir, args, options());
  const Ended ended = last.wait(60s);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << last.err();
  const ExportFile f = readExport(csv());
  EXPECT_EQ(f.header, csvHeader());
  EXPECT_TRUE(f.wellFormed);
  const auto byId = linesByItem(f, items);
  EXPECT_EQ(byId.size(), items.size());
  for (const auto& [id, line] : byId) EXPECT_EQ(line[kPriceCell], catalogue().item(id)->price) << id;
  expectPicturesInPlace(pictures(), byId);
  EXPECT_TRUE(text::contains(last.err(), "60 of 60 items written")) << last.err();
  EXPECT_TRUE(text::contains(last.err(), "of them already there")) << last.err();
}

TEST_F(ExportCommand, AnItemGivenTwiceIsOneRowAndGoingOnWritesOnlyWhatIsMissing) {
  const auto items = pickItems(3, 20);
  const Item &a = *items[0], &b = *items[1], &c = *items[2];
  Luxi first(dir, exportArgs(a.id + " " + b.id + " " + a.id), options());
  ASSERT_EQ(first.wait().status, 0) << first.err();
  EXPECT_TRUE(text::contains(first.err(), "1 repeated ids skipped")) << first.err();
  EXPECT_TRUE(text::contains(first.err(), "2 of 2 items written")) << first.err();
  // Given again with a third a and with c: only c is exported.
  Luxi again(dir, exportArgs(a.id + " " + b.id + " " + a.id + " " + a.id + " " + c.id, {"--resume"}), options());
  ASSERT_EQ(again.wait().status, 0) << again.err();
  EXPECT_TRUE(text::contains(again.err(), "2 repeated ids skipped")) << again.err();
  EXPECT_TRUE(text::contains(again.err(), "3 of 3 items written to " + csv().string() + " (2 of them already there)"))
      << again.err();

  const ExportFile f = readExport(csv());
  EXPECT_TRUE(f.wellFormed);
  EXPECT_EQ(linesByItem(f, items).size(), 3u);  // an item written twice fails here
  // Each item was captured once: its item-info page is downloaded by capture alone.
  for (const Item* item : items) EXPECT_EQ(server.count(PageKind::ItemInfo, item->id), 1u) << item->id;
}

// ---- The export file: never mixed, never lost, one writer ----

// The state of an export file, its record and its pictures, to tell that a refusal left them alone.
std::string exportFiles(const fs::path& csv, const fs::path& folder) {
  std::string s = readFile(csv) + "|" + readFile(folder / "luxi-export-record.txt");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  for (const std::string& name : names) s += "|" + name;
  return s;
}

// ---- Export rules ----

// Items that show every rule at work: one whose description holds the keeper's sentence, one whose
// title holds 包邮, each with sale combinations.
std::vector<const Item*> itemsForRules() {
  const std::string keeper = text::gbk("掌柜\\'"), freeShipping = text::gbk("包邮");
  const Item *withKeeper = nullptr, *withWord = nullptr;
  for (const Item& item : catalogue().items) {
    if (item.pictures == 0 || item.skus.empty() || item.readTitle.find_first_of(",\"\\") != std::string::npos) continue;
    if (!withKeeper && text::contains(item.description, keeper)) withKeeper = &item;
    if (!withWord && text::contains(item.readTitle, freeShipping)) withWord = &item;
  }
  return {withKeeper, withWord};
}

// A price in cents, as the catalogue writes it ("25.00").
long cents(const std::string& price) {
  const auto dot = price.find('.');
  return std::stol(price.substr(0, dot)) * 100 + (dot == std::string::npos ? 0 : std::stol(price.substr(dot + 1)));
}
std::string yuan(long c) {
  char s[32];
  std::snprintf(s, sizeof s, "%ld.%02ld", c / 100, c % 100);
  return s;
}

TEST_F(ExportCommand, RulesWriteEveryCellTheyNameAndNothingElse) {
  const auto items = itemsForRules();
  ASSERT_TRUE(items[0] && items[1]);
  const std::string ids = idsText(items);
  const fs::path plainCsv = dir / "plain.csv";
  Luxi plain(dir, {"export", "--links", ids, "--out", plainCsv.string()}, options());
  ASSERT_EQ(plain.wait().status, 0) << plain.err();
  // Doubled and 0.05 more: whole cents, nothing to round.
  writeFile(dir / "rules.txt", "markup = 100\nreplace = 包邮=>\n");
  Luxi ruled(dir, exportArgs(ids, {"--rules", (dir / "rules.txt").string(), "--add", "0.05", "--stock", "7",
                                   "--remove-keeper", "--clear-shop-categories"}),
             options());
  ASSERT_EQ(ruled.wait().status, 0) << ruled.err();
  EXPECT_TRUE(text::contains(ruled.err(), "导出规则：加价100%，加0.05元，库存改为7，删去“包邮”，去掉掌柜的话，清空店铺类目"))
      << ruled.err();

  const auto before = linesByItem(readExport(plainCsv), items);
  const ExportFile f = readExport(csv());
  EXPECT_TRUE(f.wellFormed);
  const auto after = [&] {
    std::map<std::string, std::vector<std::string>> byId;
    for (const auto& line : f.lines)
      for (const Item* item : items)
        if (line[kPriceCell] == yuan(cents(item->price) * 2 + 5)) byId[item->id] = line;
    return byId;
  }();
  ASSERT_EQ(after.size(), items.size());
  for (const Item* item : items) {
    SCOPED_TRACE(item->id);
    const auto& was = before.at(item->id);
    const auto& is = after.at(item->id);
    std::vector<std::string> want = was;
    want[0] = text::replaceAll(was[0], text::gbk("包邮"), "");
    want[2] = "";
    want[7] = yuan(cents(item->price) * 2 + 5);
    want[9] = "7";
    std::string description = was[24];
    if (const auto at = description.find(text::gbk("掌柜 '")); at != std::string::npos)
      description.erase(at, description.find(text::gbk("。"), at) + 2 - at);
    want[24] = text::replaceAll(description, text::gbk("包邮"), "");
    want[35] = is[35];  // the pictures' names are drawn afresh
    std::string combination;
    for (const market::Sku& sku : item->skus)
      if (!sku.fourMembers) combination += yuan(cents(sku.price) * 2 + 5) + ":7::" + sku.key;
    want[36] = combination;
    ASSERT_EQ(is.size(), want.size());
    for (std::size_t c = 0; c < want.size(); ++c) EXPECT_EQ(is[c], want[c]) << "column " << c + 1;
  }
  EXPECT_FALSE(text::contains(after.at(items[0]->id)[24], text::gbk("掌柜")));
  EXPECT_NE(after.at(items[0]->id)[24], before.at(items[0]->id)[24]);
}

TEST_F(ExportCommand, GoingOnKeepsTheFilesRulesAndRefusesOthers) {
  const auto items = pickItems(3, 30);
  const Item &a = *items[0], &b = *items[1], &c = *items[2];
  Luxi first(dir, exportArgs(a.id + " " + b.id, {"--markup", "100", "--replace", "x=>y"}), options());
  ASSERT_EQ(first.wait().status, 0) << first.err();
  const std::string written = exportFiles(csv(), pictures());

  // Other rules are refused, naming the difference, and leave the files alone.
  Luxi other(dir, exportArgs(a.id + " " + b.id + " " + c.id, {"--resume", "--markup", "50", "--replace", "x=>y"}),
             options());
  EXPECT_EQ(other.wait().status, 2);
  EXPECT_TRUE(text::contains(other.err(), "markup: 100 → 50")) << other.err();
  EXPECT_FALSE(text::contains(other.err(), "replace:")) << other.err();
  EXPECT_EQ(exportFiles(csv(), pictures()), written);

  // Without rule options the file's rules go on; the same rules given again do too.
  Luxi same(dir, exportArgs(a.id + " " + b.id + " " + c.id, {"--resume"}), options());
  ASSERT_EQ(same.wait().status, 0) << same.err();
  const std::vector<const Item*> d = pickItems(1, 40);
  Luxi again(dir, exportArgs(a.id + " " + b.id + " " + c.id + " " + d[0]->id,
                             {"--resume", "--replace", "x=>y", "--markup", "100"}),
             options());
  ASSERT_EQ(again.wait().status, 0) << again.err();
  const ExportFile f = readExport(csv());
  ASSERT_EQ(f.lines.size(), 4u);
  std::set<std::string> prices, want;
  for (const auto& line : f.lines) prices.insert(line[kPriceCell]);
  for (const Item* item : {&a, &b, &c, d[0]}) want.insert(yuan(cents(item->price) * 2));
  EXPECT_EQ(prices, want);
}

TEST_F(ExportCommand, AnUnfinishedFileIsNeitherReplacedUnaskedNorContinuedWithAnotherList) {
  const auto items = pickItems(10, 50);
  const auto others = pickItems(2, 80);
  setLatency(100);
  exportSomeThenInterrupt(exportArgs(idsText(items)), 2);
  setLatency(0);
  const std::string before = exportFiles(csv(), pictures());

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string told;
  } cases[] = {
      {"the same items without --resume", exportArgs(idsText(items)),
       "the export into " + csv().string() + " is unfinished"},
      {"other items with --resume", exportArgs(idsText(others), {"--resume"}),
       csv().string() + " holds items of another export"},
      {"some of the items and others with --resume", exportArgs(idsText(items) + " " + idsText(others), {"--resume"}),
       ""},  // every item in the file is among those given: goes on (checked below)
      {"--resume with --overwrite", exportArgs(idsText(items), {"--resume", "--overwrite"}), "do not go together"},
  };
  for (const Case& c : cases) {
    if (c.told.empty()) continue;
    SCOPED_TRACE(c.name);
    Luxi luxi(dir, c.args, options());
    const Ended ended = luxi.wait();
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 2) << luxi.err();
    EXPECT_TRUE(text::contains(luxi.err(), c.told)) << luxi.err();
    EXPECT_EQ(exportFiles(csv(), pictures()), before);
  }

  // The list the file was made for, and more: it goes on, every item once.
  std::vector<const Item*> all = items;
  all.insert(all.end(), others.begin(), others.end());
  Luxi resumed(dir, cases[2].args, options());
  ASSERT_EQ(resumed.wait(60s).status, 0) << resumed.err();
  const auto byId = linesByItem(readExport(csv()), all);
  EXPECT_EQ(byId.size(), all.size());
  expectPicturesInPlace(pictures(), byId);
  // Finished now: a plain rerun may replace it.
  Luxi rerun(dir, exportArgs(idsText(others)), options());
  EXPECT_EQ(rerun.wait().status, 0) << rerun.err();
  EXPECT_EQ(linesByItem(readExport(csv()), others).size(), others.size());
}

TEST_F(ExportCommand, OverwritingTakesBackOnlyTheHistoryMarksOfTheReplacedFile) {
  const auto items = pickItems(10, 100);
  const Item& elsewhere = *items[0];  // exported into another file too
  const auto fresh = pickItems(1, 120);
  {
    Luxi other(dir, {"export", "--links", elsewhere.id, "--out", (dir / "other.csv").string()}, options());
    ASSERT_EQ(other.wait().status, 0) << other.err();
  }
  setLatency(100);
  exportSomeThenInterrupt(exportArgs(idsText(items)), 3);
  setLatency(0);
  const auto inFile = linesByItem(readExport(csv()), items);
  ASSERT_GE(inFile.size(), 3u);

  Luxi overwrite(dir, exportArgs(idsText(fresh), {"--overwrite"}), options());
  ASSERT_EQ(overwrite.wait().status, 0) << overwrite.err();
  EXPECT_EQ(linesByItem(readExport(csv()), fresh).size(), 1u);

  history::History h(dir / "history.sqlite");
  const auto exported = h.exportedIds();
  ASSERT_TRUE(exported);
  EXPECT_TRUE(exported->count(elsewhere.id));  // still in other.csv
  EXPECT_TRUE(exported->count(fresh[0]->id));
  for (const auto& [id, line] : inFile) {
    if (id == elsewhere.id) continue;
    EXPECT_FALSE(exported->count(id)) << id << " is in no file, yet counted as exported";
  }
}

TEST_F(ExportCommand, OneExportWritesAFileAtATimeAndAKilledOneBlocksNothing) {
  const auto items = pickItems(8, 130);
  setLatency(150);
  const fs::path lock = csv().string() + ".lock";
  {
    Luxi holder(dir, exportArgs(idsText(items)), options());
    ASSERT_TRUE(waitUntil([&] { return readExport(csv()).lines.size() >= 1; }, 30s)) << holder.err();
    // Held still in the middle of its export, however slowly the others start: it cannot end meanwhile.
    holder.signal(SIGSTOP);
    for (const auto& more : {std::vector<std::string>{}, std::vector<std::string>{"--resume"},
                             std::vector<std::string>{"--overwrite"}}) {
      Luxi second(dir, exportArgs(idsText(items), more), options());
      const Ended ended = second.wait(30s);
      ASSERT_TRUE(ended.exited);
      EXPECT_EQ(ended.status, 1) << second.err();
      EXPECT_TRUE(text::contains(second.err(), "另一个导出正在写入文件“" + csv().string() + "”")) << second.err();
    }
    holder.signal(SIGKILL);
    EXPECT_FALSE(holder.wait().exited);
  }
  ASSERT_TRUE(fs::exists(lock));  // left behind by the killed holder
  setLatency(0);
  Luxi resumed(dir, exportArgs(idsText(items), {"--resume"}), options());
  ASSERT_EQ(resumed.wait(60s).status, 0) << resumed.err();
  const auto byId = linesByItem(readExport(csv()), items);  // no line twice, none interleaved
  EXPECT_EQ(byId.size(), items.size());
  EXPECT_TRUE(readExport(csv()).wellFormed);
  EXPECT_FALSE(fs::exists(lock));  // an export that ends takes its lock file away
}

TEST_F(ExportCommand, ExitsWithOneWheneverSomethingAskedForIsNotInTheFiles) {
  const auto withPictures = [](const Item& i) { return i.pictures >= 2; };
  const Item* bare = nullptr;
  for (const Item& i : catalogue().items)
    if (i.pictures == 0 && i.readTitle.find_first_of(",\"\\") == std::string::npos) bare = &i;
  ASSERT_TRUE(bare);
  const auto items = pickItems(3, 40);
  // Link adding finds the item; its export meets the failure.
  const auto failsOnExport = [&](market::Failure failure) {
    return [&, failure](const Item& t) {
      std::lock_guard lock(hookMutex);
      onRequest = [this, id = t.id, failure, armed = std::make_shared<std::atomic<bool>>(false)](
                      const market::LoggedRequest& r) {
        if (r.kind == PageKind::Item && r.itemId == id && !armed->exchange(true))
          server.addRule({PageKind::Item, id, -1, failure});
      };
    };
  };
  struct Case {
    const char* name;
    std::function<void(const Item& target)> setUp;
    bool bareItemToo;
    int status;
    std::string told;
  } cases[] = {
      {"all well", [](const Item&) {}, false, 0, ""},
      {"no picture on a page", [](const Item&) {}, true, 0, "1 without any picture ("},
      {"a picture that is not there",
       [&](const Item& t) { server.addRule({PageKind::Picture, t.id, 3, market::Failure::NotFound}); }, false, 1,
       "1 without any picture ("},  // its two pictures both fail
      {"the block page on an item page", failsOnExport(market::Failure::Block), false, 1,
       "stopped at the marketplace's block page"},
      {"the verification page on an item page", failsOnExport(market::Failure::Verification), false, 1,
       "stopped: the marketplace asks for verification; complete it in a browser"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRules();
    {
      std::lock_guard lock(hookMutex);
      onRequest = nullptr;
    }
    std::vector<const Item*> asked;
    for (const Item* i : items)
      if (withPictures(*i)) asked.push_back(i);
    ASSERT_FALSE(asked.empty());
    if (c.bareItemToo) asked.push_back(bare);
    // A stopped run leaves its file unfinished: each case starts a new one.
    fs::remove(csv());
    fs::remove_all(pictures());
    c.setUp(*asked[0]);
    std::string ids = idsText(asked);
    Luxi luxi(dir, exportArgs(ids), options());
    const Ended ended = luxi.wait();
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, c.status) << luxi.err();
    EXPECT_TRUE(text::contains(luxi.err(), c.told)) << luxi.err();
  }
}

TEST_F(ExportCommand, AFileWhoseRecordIsMissingOrDamagedStartsOver) {
  const auto items = pickItems(2, 30);
  const fs::path record = pictures() / "luxi-export-record.txt";
  const std::function<void()> damages[] = {
      [&] { fs::remove(record); },
      [&] { writeFile(record, readFile(record).substr(1)); },
  };
  for (const auto& damage : damages) {
    Luxi first(dir, exportArgs(idsText(items)), options());
    ASSERT_EQ(first.wait().status, 0) << first.err();
    ASSERT_TRUE(fs::exists(record));
    damage();
    const std::size_t before = server.count(PageKind::ItemInfo);
    Luxi again(dir, exportArgs(idsText(items), {"--resume"}), options());
    ASSERT_EQ(again.wait().status, 0) << again.err();
    EXPECT_TRUE(text::contains(again.err(), "(0 of them already there)")) << again.err();
    EXPECT_TRUE(text::contains(again.err(), "导出记录与文件不符，已重新开始。")) << again.err();
    EXPECT_EQ(server.count(PageKind::ItemInfo), before + items.size());
    const ExportFile f = readExport(csv());
    EXPECT_TRUE(f.wellFormed);
    const auto byId = linesByItem(f, items);
    EXPECT_EQ(byId.size(), items.size());
    expectPicturesInPlace(pictures(), byId);
  }
}

// ---- The shop history never drops a record ----

// A file system of its own, size-limited, at `at`: a full disk without filling the real one.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Fills it up to `left` bytes free.
  bool fillLeaving(std::uintmax_t left) {
    const auto space = fs::space(at_);
    if (space.available <= left) return true;
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::string block(space.available - left, 'x');
    filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    filler.close();
    return filler.good();
  }
  void empty() { fs::remove(at_ / "filler"); }

 private:
  fs::path at_;
  bool mounted_ = false;
};

class HistoryKept : public ExportCommand {
 protected:
  Luxi::Options historyAt(const fs::path& file) const {
    Luxi::Options o = options();
    for (std::string& setting : o.env)
      if (setting.rfind("LUXI_HISTORY_FILE=", 0) == 0) setting = "LUXI_HISTORY_FILE=" + file.string();
    return o;
  }
  // An export of one item into a file of its own, so the history exists and holds something.
  void exportInto(const std::string& name, const Item& item, const fs::path& history, int status,
                  const std::string& told = {}) {
    Luxi luxi(dir, {"export", "--links", item.id, "--out", (dir / name).string()}, historyAt(history));
    const Ended ended = luxi.wait(60s);
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, status) << luxi.err();
    EXPECT_TRUE(text::contains(luxi.err(), told)) << luxi.err();
  }
  // What the history holds as exported, read after the next program opened it.
  static std::set<std::string> exportedIn(const fs::path& history) {
    EXPECT_FALSE(fs::exists(history::journalFile(history))) << "the journal is still there";
    history::History h(history);
    const auto ids = h.exportedIds();
    return ids ? std::set<std::string>(ids->begin(), ids->end()) : std::set<std::string>();
  }
};

// Held by another program (a real second connection with the write lock) or on a full disk: the
// export goes on, what the history could not take is kept beside it, told with its count, the
// status is 1, and the next program that opens the history writes it first.
TEST_F(HistoryKept, HeldByAnotherProgram) {
  const auto items = pickItems(3, 140);
  const fs::path history = dir / "history.sqlite";
  exportInto("first.csv", *items[0], history, 0);

  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(history.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  exportInto("held.csv", *items[1], history, 1,
             "1 history records could not be written; kept in " + history::journalFile(history).string());
  EXPECT_EQ(readExport(dir / "held.csv").lines.size(), 1u);  // the export itself went on
  EXPECT_TRUE(fs::exists(history::journalFile(history)));
  // A listing's records are kept too, after those already in the journal.
  Luxi list(dir, {"list", "--shop", "杭城潮流馆二店"}, historyAt(history));
  const Ended listed = list.wait(60s);
  ASSERT_TRUE(listed.exited);
  EXPECT_EQ(listed.status, 1) << list.err();
  EXPECT_TRUE(text::contains(list.err(), "luxi list: 12 history records could not be written; kept in")) << list.err();
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  exportInto("next.csv", *items[2], history, 0, "已补写上次运行未能写入历史记录的13条记录。");
  EXPECT_EQ(exportedIn(history), (std::set<std::string>{items[0]->id, items[1]->id, items[2]->id}));
  EXPECT_EQ(history::History(history).shopItems(text::gbk("杭城潮流馆二店")).size(), 12u);
}

TEST_F(HistoryKept, OnAFullDisk) {
  const auto items = pickItems(2, 150);
  SmallFileSystem small(dir / "small", "2m");
  if (!small.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here (needs CAP_SYS_ADMIN)";
  const fs::path history = dir / "small" / "history.sqlite";
  exportInto("first.csv", *items[0], history, 0);

  // Room for a small journal, not for the history's pages.
  ASSERT_TRUE(small.fillLeaving(40 * 1024));
  exportInto("full.csv", *items[1], history, 1,
             "1 history records could not be written; kept in " + history::journalFile(history).string());
  EXPECT_EQ(readExport(dir / "full.csv").lines.size(), 1u);
  small.empty();

  // Any program that opens the history writes it, luxi history too, and that is no fault.
  Luxi next(dir, {"history"}, historyAt(history));
  EXPECT_EQ(next.wait().status, 0) << next.err();
  EXPECT_TRUE(text::contains(next.err(), "已补写上次运行未能写入历史记录的1条记录。")) << next.err();
  EXPECT_EQ(exportedIn(history), (std::set<std::string>{items[0]->id, items[1]->id}));
}

}  // namespace
}  // namespace luxi::app
