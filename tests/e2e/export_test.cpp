// Link adding and the export run against the local marketplace: the CSV is read back and compared
// cell by cell with what the catalogue holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "export/export_run.h"
#include "export/field_rules.h"
#include "export/item_details.h"
#include "export/link_adding.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "support/export_file.h"
#include "support/local_export.h"
#include "support/wait_until.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/internet.h"
#include "web/marketplace.h"

namespace {

using luxi::test_support::waitUntil;

namespace fs = std::filesystem;
using namespace luxi;
using namespace std::chrono_literals;
using market::Item;
using model::ItemList;
using model::windowState;
using text::gbk;
namespace control = model::control;

using test_support::readFile;

// A value as a CSV cell holds it: backslashes gone, every line break a space.
std::string asWritten(std::string v) {
  v = text::replaceAll(v, "\\", "");
  for (const char* lineBreak : {"\r\n", "\r", "\n"}) v = text::replaceAll(v, lineBreak, " ");
  return v;
}

std::string fee(const std::string& f) { return text::numberToText(text::toNumber(f)); }

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(local_.start("luxi-e2e"));
    runtime::setMessageHandler([this](const std::string& text, const std::string&) {
      std::lock_guard lock(mutex_);
      messages_.push_back(text);
    });
  }

  void TearDown() override {
    runtime::setQuestionHandler({});
    runtime::setChoiceHandler({});
    if (exporting::exportReport().running) {
      exporting::stopExport();
      waitUntil([] { return !exporting::exportReport().running; }, 30s);
    }
    local_.stop();
  }

  static bool runEnded() { return !exporting::exportReport().running; }

  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  bool told(const std::string& utf8Text) {
    for (const auto& m : messages())
      if (text::contains(m, gbk(utf8Text))) return true;
    return false;
  }

  // The first catalogue items that pass `wanted`, at most n.
  static std::vector<const Item*> items(std::size_t n, const std::function<bool(const Item&)>& wanted) {
    std::vector<const Item*> found;
    for (const auto& item : market::catalogue().items)
      if (found.size() < n && wanted(item)) found.push_back(&item);
    return found;
  }

  void addRows(const std::vector<const Item*>& list) {
    for (const Item* item : list)
      windowState().itemList().appendItem(
          {item->readTitle, item->price, market::itemAddress(*item, server_.hostPort()), {}, {}});
  }

  // The data lines of the export file, each checked to be a whole line of 40 cells.
  std::vector<std::vector<std::string>> csvLines() {
    const auto file = test_support::readExportFile(readFile(csvPath_));
    EXPECT_EQ(file.header, exporting::fieldRules()->csvHeader);
    EXPECT_TRUE(file.wellFormed);
    return file.lines;
  }

  // The cells an item's line must hold, the pictures cell left to checkPictures.
  std::vector<std::string> expectedCells(const Item& item) {
    std::vector<std::string> v(40);
    v[0] = item.readTitle;
    v[1] = item.catId;
    v[2] = item.shopCategories;
    v[3] = item.condition == gbk("全新") ? "0" : item.condition == gbk("二手") ? "1" : item.condition;
    const auto place = exporting::splitLocation(item.location);
    v[4] = place.province;
    v[5] = place.city;
    v[7] = item.price;
    v[9] = item.stock;
    v[10] = "7";
    v[11] = item.freeShipping ? "1" : "2";
    v[12] = item.freeShipping ? "0" : fee(item.postFee);
    v[13] = item.freeShipping ? "0" : fee(item.emsFee);
    v[14] = item.freeShipping ? "0" : fee(item.expressFee);
    std::string d = market::descriptionText(item, server_.hostPort());
    for (const char* lineBreak : {"\r\n", "\\", "\n", "\r"}) d = text::replaceAll(d, lineBreak, " ");
    v[24] = d;
    v[26] = item.skuPvPairs;
    for (const auto& sku : item.skus)
      if (!sku.fourMembers) v[36] += sku.price + ":" + sku.stock + "::" + sku.key;
    for (const auto& value : item.saleValues) v[39] += value.code + ":" + value.title + ";";
    for (auto& cell : v) cell = asWritten(cell);
    return v;
  }

  // The 新图片 cell lists one entry per picture, in page order, each naming a file of the picture
  // folder that holds the 400x400 picture.
  void checkPictures(const Item& item, const std::string& cell, std::set<std::string>& names) {
    const auto entries = text::split(cell, ":|;");
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(item.pictures)) << cell;
    for (int k = 0; k < item.pictures; ++k) {
      const std::string& entry = entries[static_cast<std::size_t>(k)];
      const std::string name = entry.substr(0, 25);
      EXPECT_EQ(entry.substr(25), ":0:" + std::to_string(k));
      EXPECT_TRUE(names.insert(name).second) << "picture name used twice: " << name;
      EXPECT_EQ(readFile(dir_ / "商品" / (name + ".tbi")), market::picture(item, k, 400));
    }
  }

  // Every item written exactly once, each line as the catalogue says.
  void expectWrittenOnce(const std::vector<const Item*>& list) {
    const auto lines = csvLines();
    ASSERT_EQ(lines.size(), list.size());
    std::set<std::string> names;
    for (const Item* item : list) {
      int found = 0;
      for (const auto& cells : lines) {
        if (cells[0] != asWritten(item->readTitle) || cells[9] != item->stock) continue;
        ++found;
        auto want = expectedCells(*item);
        want[35] = cells[35];
        EXPECT_EQ(cells, want) << text::utf8FromGbk(item->readTitle);
        checkPictures(*item, cells[35], names);
      }
      EXPECT_EQ(found, 1) << text::utf8FromGbk(item->readTitle);
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "商品"))
      files += entry.path().extension() == ".tbi";
    EXPECT_EQ(files, names.size());
  }

  int logLines(model::LogIcon icon) {
    int n = 0;
    for (int i = 0; i < windowState().runLog().lineCount(); ++i)
      n += windowState().runLog().lineIcon(i) == icon;
    return n;
  }

  test_support::LocalExport local_;
  market::Server& server_ = local_.server;
  const fs::path& dir_ = local_.dir;
  fs::path& csvPath_ = local_.csvPath;  // a test may choose another file
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

TEST_F(ExportTest, PastedLinksBecomeRows) {
  const auto found = items(5, [](const Item&) { return true; });
  const auto& a = *found[0];
  const auto& b = *found[1];
  const std::string host = server_.hostPort();
  // A full link, a bare id, the same link again (skipped: one row per item), a 12-digit run (its
  // first 11 digits are an id), a 22-digit run (two ids), an id no item has, and a run too short
  // to be one.
  const std::string box = market::itemAddress(a, host) + "\r\n" + b.id + "\r\n" +
                          market::itemAddress(a, host) + "\r\nx" + found[2]->id + "7 " +
                          found[3]->id + found[4]->id + "\r\n99999999999\r\n123456789";
  const auto added = exporting::addLinks(gbk(box));
  EXPECT_EQ(added.ids, 7);
  EXPECT_EQ(added.added, 5);
  EXPECT_EQ(added.repeats, 1);
  EXPECT_EQ(added.notAdded, std::vector<std::string>{"99999999999"});
  const std::vector<const Item*> rows = {&a, &b, found[2], found[3], found[4]};
  ItemList& list = windowState().itemList();
  ASSERT_EQ(list.rowCount(), 5);
  for (int r = 0; r < 5; ++r) {
    const Item& item = *rows[static_cast<std::size_t>(r)];
    EXPECT_EQ(list.text(r, ItemList::kNumber), std::to_string(r + 1));
    EXPECT_EQ(list.text(r, ItemList::kTitle), item.readTitle);
    EXPECT_EQ(list.text(r, ItemList::kPrice), item.price);
    EXPECT_EQ(list.text(r, ItemList::kLink), "http://" + host + "/item.htm?id=" + item.id);
    EXPECT_EQ(list.text(r, ItemList::kShopCategory), "");
    EXPECT_EQ(list.rowValue(r), 0);
  }
  EXPECT_TRUE(messages().empty());
  // Pasted again with one new id: the items in the list are skipped without reading their pages.
  const std::size_t pageReads = server_.count(market::PageKind::Item, a.id);
  const Item& more = *items(6, [](const Item&) { return true; })[5];
  const auto again = exporting::addLinks(gbk(b.id + " " + more.id + " " + a.id + " " + more.id));
  EXPECT_EQ(again.added, 1);
  EXPECT_EQ(again.repeats, 3);
  EXPECT_EQ(server_.count(market::PageKind::Item, a.id), pageReads);
  ASSERT_EQ(list.rowCount(), 6);
  EXPECT_EQ(list.text(5, ItemList::kTitle), more.readTitle);
  EXPECT_EQ(windowState().runLog().lineText(windowState().runLog().lineCount() - 1), gbk("3个重复的宝贝已略过"));

  EXPECT_EQ(exporting::addLinks(gbk("没有链接 12345")).ids, 0);
  EXPECT_EQ(list.rowCount(), 6);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], gbk("请输入格式正确的宝贝链接或宝贝id。例：http://") + host +
                               "/item.htm?id=***" + gbk("。或直接输入11位id数字串。"));
}

TEST_F(ExportTest, WritesEveryRowOnceWithItsCellsAndPictures) {
  // Items that cover the cases: five pictures and none, free shipping and fees, skuMaps with a
  // member of four values and stocks written as numbers, the locations the place names split.
  std::vector<const Item*> list;
  const std::function<bool(const Item&)> kinds[] = {
      [](const Item& i) { return i.pictures == 5; },
      [](const Item& i) { return i.pictures == 0; },
      [](const Item& i) { return i.freeShipping; },
      [](const Item& i) { return !i.freeShipping && !i.postFee.empty(); },
      [](const Item& i) { for (auto& s : i.skus) if (s.fourMembers) return true; return false; },
      [](const Item& i) { for (auto& s : i.skus) if (s.stockAsNumber) return true; return false; },
      [](const Item& i) { return i.location == gbk("黑龙江哈尔滨"); },
      [](const Item& i) { return i.location == gbk("吉林吉林"); },
      [](const Item& i) { return i.condition == gbk("二手"); },
      [](const Item& i) { return text::contains(i.title, "&amp;"); },
  };
  for (const auto& kind : kinds) {
    const auto found = items(1, [&](const Item& i) {
      return kind(i) && std::find(list.begin(), list.end(), &i) == list.end();
    });
    ASSERT_EQ(found.size(), 1u);
    list.push_back(found[0]);
  }
  addRows(list);

  ASSERT_TRUE(windowState().click(control::kDownload));
  EXPECT_EQ(windowState().caption(control::kDownload), gbk("停止"));
  ASSERT_TRUE(waitUntil(runEnded));

  expectWrittenOnce(list);
  // The item without pictures is written, and the seller told: the marketplace will want one.
  const auto bare = std::count_if(list.begin(), list.end(), [](const Item* i) { return i->pictures == 0; });
  ASSERT_GE(bare, 1);
  const std::string told =
      "下载完毕，文件中有" + std::to_string(list.size()) + "个宝贝，" + std::to_string(bare) + "个宝贝没有图片";
  EXPECT_EQ(messages(), std::vector<std::string>{gbk(told + "，详见运行日志。")});
  EXPECT_EQ(windowState().caption(control::kStatusLabel), gbk(told));
  EXPECT_TRUE(exporting::exportReport().completed);
  EXPECT_EQ(windowState().caption(control::kDownload), gbk("下载这些宝贝为CSV文件"));
  // No tick for an item written without pictures: its page's lack, then its line saying so.
  EXPECT_EQ(logLines(model::LogIcon::Success), static_cast<int>(list.size() - bare) + 1);  // and the summary
  EXPECT_EQ(logLines(model::LogIcon::Error), 2 * bare);
  EXPECT_EQ(windowState().itemList().countWithValue(1), static_cast<int>(list.size()));
  // Item capture leaves the marketplace's stored cookies alone: it sends the cookie text "1".
  for (const auto& request : server_.requests()) EXPECT_EQ(request.header("Cookie"), "1");
}

TEST_F(ExportTest, FailedDownloadsAreRetriedAndEveryItemWrittenOnce) {
  // A reply counts only when it came whole with a 2xx status and is the page asked for: a reset, an
  // empty page, an error page, a redirect that leads nowhere or a page of another kind (the busy or
  // the login page) is a failed download of the item page, the description page or the item-info
  // page, and gives the row back once; no error page is ever written as data.
  // A reset on a kept connection is sent once more on a fresh one, so a reset there is two closes;
  // when the first of them met a fresh connection, the row's next try may meet the second.
  using market::Failure;
  using market::PageKind;
  // Each retry's run log line says what happened.
  const struct {
    PageKind kind;
    Failure failure;
    int times;
    const char* told;
  } failures[] = {
      {PageKind::Item, Failure::Close, 2, "下载宝贝失败（无法连接），尝试重新下载。"},
      {PageKind::Item, Failure::ServerError, 1, "下载宝贝服务器错误，尝试重新下载。"},
      // The request and the ten redirects followed.
      {PageKind::Item, Failure::Loop, 11, "下载宝贝失败（重定向循环），尝试重新下载。"},
      {PageKind::Item, Failure::Busy, 1, "下载宝贝失败（淘宝网繁忙），尝试重新下载。"},
      {PageKind::Description, Failure::Close, 2, "下载宝贝失败（无法连接），尝试重新下载。"},
      {PageKind::Description, Failure::Empty, 1, "下载宝贝失败（回复为空），尝试重新下载。"},
      {PageKind::Description, Failure::NotFound, 1, "下载宝贝失败（错误状态 404），尝试重新下载。"},
      {PageKind::Description, Failure::Login, 1, "下载宝贝失败（需要登录），尝试重新下载。"},
      {PageKind::ItemInfo, Failure::Empty, 1, "下载宝贝失败（回复为空），尝试重新下载。"},
      {PageKind::ItemInfo, Failure::ServerError, 1, "下载宝贝服务器错误，尝试重新下载。"},
      {PageKind::ItemInfo, Failure::NotFound, 1, "下载宝贝失败（错误状态 404），尝试重新下载。"},
      {PageKind::ItemInfo, Failure::Busy, 1, "下载宝贝失败（淘宝网繁忙），尝试重新下载。"},
  };
  std::set<std::string> titles;  // the log names items by their titles
  const auto list = items(std::size(failures), [&titles](const Item& i) {
    return i.pictures >= 1 && i.pictures <= 2 && titles.insert(i.readTitle).second;
  });
  ASSERT_EQ(list.size(), std::size(failures));
  for (std::size_t i = 0; i < list.size(); ++i)
    server_.addRule({failures[i].kind, list[i]->id, failures[i].times, failures[i].failure});
  addRows(list);

  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil(runEnded));

  int errors = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    int retried = 0;
    for (int i = 0; i < windowState().runLog().lineCount(); ++i)
      retried += windowState().runLog().lineText(i) == list[k]->readTitle + gbk("  ") + gbk(failures[k].told);
    EXPECT_GE(retried, 1) << text::utf8FromGbk(list[k]->readTitle);
    EXPECT_LE(retried, failures[k].failure == Failure::Close ? 2 : 1) << text::utf8FromGbk(list[k]->readTitle);
    errors += retried;
  }
  EXPECT_EQ(logLines(model::LogIcon::Error), errors);
  EXPECT_EQ(logLines(model::LogIcon::Success), static_cast<int>(list.size()));
  // Every line as the catalogue says: no province, fee or description taken from an error page,
  // and the pictures of a capture that gave its row back are gone from the folder.
  expectWrittenOnce(list);
  EXPECT_EQ(messages(), std::vector<std::string>{gbk("下载完毕")});
}

TEST_F(ExportTest, ARowThatKeepsFailingIsRetriedWithGrowingPauses) {
  const auto list = items(1, [](const Item&) { return true; });
  server_.addRule({market::PageKind::Item, list[0]->id, -1, market::Failure::Close});
  addRows(list);
  ASSERT_TRUE(windowState().click(control::kDownload));
  std::this_thread::sleep_for(3500ms);
  // Tries at 0 s, 1 s and 3 s: a dead server is not hammered.
  const std::size_t tries = server_.count(market::PageKind::Item, list[0]->id);
  EXPECT_GE(tries, 2u);
  EXPECT_LE(tries, 4u);
  EXPECT_EQ(logLines(model::LogIcon::Error), static_cast<int>(tries));
  EXPECT_TRUE(exporting::exportReport().running);
  EXPECT_TRUE(windowState().click(control::kDownload));  // stop
  ASSERT_TRUE(waitUntil(runEnded));
  EXPECT_TRUE(messages().empty());
}

TEST_F(ExportTest, StopFinishesTheItemsInProgressAndLeavesTheRestWaiting) {
  const auto list = items(15, [](const Item& i) { return i.pictures <= 1; });
  addRows(list);
  // The second item's description holds its capture for a while, so the stop finds it busy.
  server_.setKnobs({.latencyMs = 150, .hangMs = 2500});
  server_.addRule({market::PageKind::Description, list[1]->id, 1, market::Failure::Hang});
  const std::string_view listCommands[] = {control::kSelectAll, control::kInvertSelection,
                                           control::kRemoveSelected, control::kRemoveAll};
  const auto listCommandsEnabled = [&](bool enabled) {
    for (auto name : listCommands)
      if (windowState().isEnabled(name) != enabled) return false;
    return true;
  };
  ASSERT_TRUE(windowState().click(control::kDownload));
  // The list commands and the queries stay off while rows are being taken.
  EXPECT_TRUE(listCommandsEnabled(false));
  EXPECT_FALSE(windowState().isEnabled(control::kCategoryQuery));
  EXPECT_FALSE(windowState().isEnabled(control::kItemOnlyQuery));
  EXPECT_FALSE(windowState().click(control::kRemoveAll));

  ASSERT_TRUE(waitUntil([] { return exporting::exportReport().written >= 1; }));
  ASSERT_TRUE(windowState().click(control::kDownload));
  EXPECT_EQ(windowState().caption(control::kDownload), gbk("下载这些宝贝为CSV文件"));
  EXPECT_TRUE(windowState().isEnabled(control::kCategoryQuery));
  EXPECT_TRUE(windowState().isEnabled(control::kItemOnlyQuery));
  // Captures still busy address their rows by position: no row may move until the last has ended.
  EXPECT_TRUE(exporting::exportReport().running);
  EXPECT_TRUE(listCommandsEnabled(false));
  EXPECT_FALSE(windowState().click(control::kRemoveAll));
  ASSERT_TRUE(waitUntil(runEnded));
  EXPECT_TRUE(listCommandsEnabled(true));

  const auto lines = csvLines();
  const ItemList& rows = windowState().itemList();
  EXPECT_EQ(static_cast<int>(lines.size()), rows.countWithValue(1));
  EXPECT_GT(rows.countWithValue(0), 0);
  std::set<std::string> titles;
  for (const auto& cells : lines) EXPECT_TRUE(titles.insert(cells[0] + cells[9]).second);
  EXPECT_TRUE(messages().empty());
  EXPECT_NE(windowState().caption(control::kStatusLabel), gbk("所有宝贝下载完成"));
}

TEST_F(ExportTest, AnItemListedTwiceIsWrittenOnce) {
  // Rows of one item by two forms of its link (a listing and a pasted link), side by side so that
  // two workers capture them at once: one line, one set of pictures.
  const auto list = items(2, [](const Item& i) { return i.pictures == 2; });
  addRows({list[0], list[0], list[1]});
  windowState().itemList().appendItem({list[0]->readTitle, list[0]->price,
                                       market::itemAddress(*list[0], server_.hostPort()) + "&spm=1", {}, {}});
  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil(runEnded));
  expectWrittenOnce(list);  // pictures of the repeats are not left in the folder either
  EXPECT_EQ(exporting::exportReport().written + exporting::exportReport().repeats, 4);
  EXPECT_EQ(messages(), std::vector<std::string>{gbk("下载完毕")});
}

TEST_F(ExportTest, OneRowThenRowsAddedDuringTheRun) {
  const auto list = items(3, [](const Item& i) { return i.pictures == 1; });
  addRows({list[0]});
  server_.setKnobs({.latencyMs = 200});
  ASSERT_TRUE(windowState().click(control::kDownload));
  addRows({list[1], list[2]});
  ASSERT_TRUE(waitUntil(runEnded));
  expectWrittenOnce(list);
  EXPECT_EQ(messages(), std::vector<std::string>{gbk("下载完毕")});
}

TEST_F(ExportTest, PictureFolderKeepsForeignFilesAndASecondRunStartsAfresh) {
  const auto first = items(1, [](const Item& i) { return i.pictures == 2; });
  fs::create_directories(dir_ / "商品" / "sub");
  std::ofstream(dir_ / "商品" / "old.tbi") << "old";
  std::ofstream(dir_ / "商品" / "notes.txt") << "mine";
  std::ofstream(dir_ / "商品" / "sub" / "keep.tbi") << "mine";
  addRows(first);
  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil(runEnded));
  EXPECT_FALSE(fs::exists(dir_ / "商品" / "old.tbi"));
  EXPECT_EQ(readFile(dir_ / "商品" / "notes.txt"), "mine");
  EXPECT_EQ(readFile(dir_ / "商品" / "sub" / "keep.tbi"), "mine");
  expectWrittenOnce(first);

  // The same file again, started over: a header and the new run's lines only, its own pictures
  // only.
  // Another list: only replacing is offered, never going on.
  runtime::setChoiceHandler([](const std::string& question, const std::vector<std::string>& answers, const std::string&) {
    EXPECT_TRUE(text::contains(question, gbk("文件中是另一次导出的宝贝"))) << text::utf8FromGbk(question);
    EXPECT_EQ(answers, (std::vector<std::string>{gbk("重新开始"), gbk("取消")}));
    return 0;
  });
  windowState().itemList().removeAll();
  const auto second = items(2, [&](const Item& i) { return i.pictures == 1 && &i != first[0]; });
  addRows(second);
  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil(runEnded));
  expectWrittenOnce(second);
}

TEST_F(ExportTest, AnUnwritableExportFileStopsTheRunAndTellsTheUser) {
  const auto list = items(5, [](const Item& i) { return i.pictures == 0; });
  addRows(list);
  server_.setKnobs({.latencyMs = 300});
  ASSERT_TRUE(windowState().click(control::kDownload));
  fs::remove(csvPath_);
  fs::create_directory(csvPath_);  // the file's place is taken: no line can be appended
  ASSERT_TRUE(waitUntil(runEnded));
  EXPECT_TRUE(exporting::exportReport().fileError);
  EXPECT_FALSE(exporting::exportReport().completed);
  EXPECT_TRUE(told("无法写入文件"));
  EXPECT_FALSE(told("下载完毕"));
  EXPECT_EQ(windowState().caption(control::kDownload), gbk("下载这些宝贝为CSV文件"));
  // No row was written, so none stays taken.
  EXPECT_EQ(windowState().itemList().countWithValue(0), 5);
  EXPECT_EQ(logLines(model::LogIcon::Success), 0);
}

TEST_F(ExportTest, APictureThatCannotBeSavedStopsTheRunToo) {
  const auto list = items(3, [](const Item& i) { return i.pictures == 5; });
  addRows(list);
  server_.setKnobs({.latencyMs = 300});
  ASSERT_TRUE(windowState().click(control::kDownload));
  fs::remove_all(dir_ / "商品");
  std::ofstream(dir_ / "商品") << "not a folder";  // pictures have nowhere to go
  ASSERT_TRUE(waitUntil(runEnded));
  EXPECT_TRUE(exporting::exportReport().fileError);
  EXPECT_TRUE(told("无法写入文件"));
  EXPECT_FALSE(told("下载完毕"));
  EXPECT_TRUE(csvLines().empty());
  EXPECT_EQ(windowState().itemList().countWithValue(0), 3);
}

// A start that is refused leaves every file as it was: the export file the user chose and the
// pictures in the folder its name would make.
TEST_F(ExportTest, ARefusedStartLeavesEveryFileAsItWas) {
  struct Case {
    const char* name;
    const char* csvName;
    const char* toldText;
  } cases[] = {
      {"a file has the picture folder's name", "商品.csv", "无法写入文件"},
      // Its picture folder would be the folder the file is in.
      {"a name that is only the extension", ".csv", "扩展名"},
  };
  addRows(items(2, [](const Item&) { return true; }));
  runtime::setQuestionHandler([](const std::string&, const std::string&) { return true; });  // replace it
  for (const auto& c : cases) {
    for (const bool continuing : {false, true}) {
      SCOPED_TRACE(continuing ? "continuing" : "from the window");
      csvPath_ = dir_ / c.csvName;
      std::ofstream(csvPath_) << "an earlier export";
      std::ofstream(dir_ / "old.tbi") << "an earlier picture";
      std::ofstream(dir_ / "商品") << "not a folder";
      {
        std::lock_guard lock(mutex_);
        messages_.clear();
      }

      if (continuing)
        EXPECT_FALSE(exporting::startExport(csvPath_.string(), exporting::ExportStart::kContinue)) << c.name;
      else
        EXPECT_TRUE(windowState().click(control::kDownload)) << c.name;
      EXPECT_TRUE(told(c.toldText)) << c.name;
      EXPECT_EQ(windowState().caption(control::kDownload), gbk("下载这些宝贝为CSV文件")) << c.name;
      EXPECT_FALSE(exporting::exportReport().running) << c.name;
      EXPECT_EQ(readFile(csvPath_), "an earlier export") << c.name;
      EXPECT_EQ(readFile(dir_ / "old.tbi"), "an earlier picture") << c.name;
      EXPECT_EQ(readFile(dir_ / "商品"), "not a folder") << c.name;
    }
  }
  EXPECT_EQ(server_.count(), 0u);
}

TEST_F(ExportTest, AStartWaitsForTheWorkersOfAStoppedRun) {
  const auto list = items(5, [](const Item& i) { return i.pictures == 0; });
  addRows(list);
  server_.setKnobs({.latencyMs = 1000});
  ASSERT_TRUE(windowState().click(control::kDownload));
  // Only once all five item pages are asked for: workers stopped before they took a row end at
  // once, and the start below would then rightly go ahead.
  ASSERT_TRUE(waitUntil([&] { return server_.count(market::PageKind::Item) >= 5; }));
  ASSERT_TRUE(windowState().click(control::kDownload));  // stop while five captures are busy
  ASSERT_TRUE(windowState().click(control::kDownload));
  EXPECT_TRUE(told("请等待所有线程结束。"));
  EXPECT_EQ(windowState().caption(control::kDownload), gbk("下载这些宝贝为CSV文件"));

  // A stop is possible while the button reads 停止, even when the list became empty.
  ASSERT_TRUE(waitUntil(runEnded));
  server_.setKnobs({});
  ASSERT_TRUE(windowState().click(control::kDownload));
  windowState().itemList().removeAll();
  ASSERT_TRUE(windowState().click(control::kDownload));
  EXPECT_EQ(windowState().caption(control::kDownload), gbk("下载这些宝贝为CSV文件"));
  // With an empty list and the idle caption the button does nothing.
  const auto before = messages().size();
  EXPECT_TRUE(windowState().click(control::kDownload));
  EXPECT_EQ(messages().size(), before);
  EXPECT_EQ(windowState().caption(control::kDownload), gbk("下载这些宝贝为CSV文件"));
}

TEST_F(ExportTest, LinkAddingTriesAgainThenLogsEveryIdNotAdded) {
  const auto list = items(4, [](const Item&) { return true; });
  const Item& hiccup = *list[0];  // fails once, then reads
  const Item& broken = *list[1];  // always an error page
  const Item& busy = *list[2];    // always the marketplace's busy page: a passing fault, tried again
  const Item& fine = *list[3];
  const std::string deleted = "99999999999";  // no item: the marketplace's page says it is gone
  server_.addRule({market::PageKind::Item, hiccup.id, 1, market::Failure::Close});
  server_.addRule({market::PageKind::Item, broken.id, -1, market::Failure::ServerError});
  server_.addRule({market::PageKind::Item, busy.id, -1, market::Failure::Busy});

  const auto added =
      exporting::addLinks(hiccup.id + " " + broken.id + " " + busy.id + " " + deleted + " " + fine.id);
  EXPECT_EQ(added.ids, 5);
  EXPECT_EQ(added.added, 2);
  EXPECT_EQ(added.notAdded, (std::vector<std::string>{broken.id, busy.id, deleted}));
  EXPECT_FALSE(added.blocked);
  // The rows the others make come in text order, as ever.
  ItemList& rows = windowState().itemList();
  ASSERT_EQ(rows.rowCount(), 2);
  EXPECT_EQ(rows.text(0, ItemList::kTitle), hiccup.readTitle);
  EXPECT_EQ(rows.text(1, ItemList::kTitle), fine.readTitle);
  // A failed page is tried again a couple of times; a page that says the item is gone is read once.
  EXPECT_EQ(server_.count(market::PageKind::Item, hiccup.id), 2u);
  EXPECT_EQ(server_.count(market::PageKind::Item, broken.id), 3u);
  EXPECT_EQ(server_.count(market::PageKind::Item, busy.id), 3u);
  EXPECT_EQ(server_.count(market::PageKind::Item, deleted), 1u);

  const model::RunLog& log = windowState().runLog();
  ASSERT_EQ(log.lineCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log.lineIcon(i), model::LogIcon::Error);
  // Each told as what happened.
  EXPECT_EQ(log.lineText(0), broken.id + gbk("  宝贝页面下载失败（错误状态 500），未能添加。"));
  EXPECT_EQ(log.lineText(1), busy.id + gbk("  宝贝页面下载失败（淘宝网繁忙），未能添加。"));
  EXPECT_EQ(log.lineText(2), deleted + gbk("  宝贝已下架或删除，未能添加。"));
  EXPECT_TRUE(messages().empty());
}

// The block page ends link adding as it ends a query: the links not yet asked for are not asked
// for, each is logged as not added, and the seller gets the block message rather than a count.
TEST_F(ExportTest, TheBlockPageEndsLinkAddingWithTheBlockMessage) {
  const auto list = items(10, [](const Item&) { return true; });
  // The first links hang once and hold every other reader, so the fifth reader is the one that
  // meets the block page and the links after it are left for after it.
  const Item& blocked = *list[exporting::kLinkReaders - 1];
  server_.setKnobs({.hangMs = 1000});
  server_.addRule({market::PageKind::Item, blocked.id, -1, market::Failure::Block});
  for (int slow = 0; slow < exporting::kLinkReaders - 1; ++slow)
    server_.addRule({market::PageKind::Item, list[slow]->id, 1, market::Failure::Hang});
  std::string box;
  for (const Item* item : list) box += item->id + "\n";
  exporting::registerLinkCommands();
  windowState().setCaption(control::kLinksBox, box);
  ASSERT_TRUE(windowState().click(control::kAddLinks));
  ASSERT_TRUE(waitUntil([&] { return !messages().empty(); }, 30s));
  EXPECT_EQ(messages(), std::vector<std::string>{web::marketplace::blockMessage()});

  ItemList& rows = windowState().itemList();
  ASSERT_EQ(rows.rowCount(), 4);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(rows.text(r, ItemList::kTitle), list[r]->readTitle) << r;
  EXPECT_EQ(server_.count(market::PageKind::Item, blocked.id), 1u);  // a refusal is not tried again
  const model::RunLog& log = windowState().runLog();
  ASSERT_EQ(log.lineCount(), 7);
  EXPECT_EQ(log.lineText(0), blocked.id + gbk("  宝贝页面下载失败（屏蔽页），未能添加。"));
  for (std::size_t after = 5; after < list.size(); ++after) {
    EXPECT_EQ(server_.count(market::PageKind::Item, list[after]->id), 0u) << after;
    EXPECT_EQ(log.lineText(static_cast<int>(after) - 4), list[after]->id + gbk("  宝贝页面下载失败，未能添加。"));
  }
  EXPECT_EQ(log.lineIcon(6), model::LogIcon::Error);
  EXPECT_EQ(log.lineText(6), web::marketplace::blockMessage());
}

TEST_F(ExportTest, LinksAreReadSideBySideAndTellTheirRowsInTheirOrder) {
  const auto list = items(8, [](const Item&) { return true; });
  const Item& slow = *list[0];    // hangs once, then reads: done last
  const Item& broken = *list[3];  // always an error page
  server_.setKnobs({.latencyMs = 20, .hangMs = 1500});
  server_.addRule({market::PageKind::Item, slow.id, 1, market::Failure::Hang});
  server_.addRule({market::PageKind::Item, broken.id, -1, market::Failure::ServerError});
  // When the slow link is tried again, the links after it have been asked for, and no row has
  // been added: every row waits for the links before it.
  std::atomic<int> slowTries{0}, rowsAtRetry{-1}, othersAtRetry{-1};
  server_.setObserver([&](const market::LoggedRequest& r) {
    if (r.kind != market::PageKind::Item || r.itemId != slow.id || ++slowTries != 2) return;
    rowsAtRetry = windowState().itemList().rowCount();
    othersAtRetry = static_cast<int>(server_.count(market::PageKind::Item)) - 2;
  });
  std::string box;
  for (const Item* item : list) box += item->id + " ";
  const auto added = exporting::addLinks(box);
  server_.setObserver({});

  EXPECT_EQ(added.ids, 8);
  EXPECT_EQ(added.added, 7);
  EXPECT_EQ(added.notAdded, std::vector<std::string>{broken.id});
  EXPECT_EQ(rowsAtRetry.load(), 0);
  EXPECT_GE(othersAtRetry.load(), exporting::kLinkReaders - 1);
  ItemList& rows = windowState().itemList();
  ASSERT_EQ(rows.rowCount(), 7);
  int r = 0;
  for (const Item* item : list) {
    if (item == &broken) continue;
    EXPECT_EQ(rows.text(r, ItemList::kTitle), item->readTitle) << r;
    EXPECT_EQ(rows.text(r, ItemList::kNumber), std::to_string(r + 1));
    ++r;
  }
  const model::RunLog& log = windowState().runLog();
  ASSERT_EQ(log.lineCount(), 1);
  EXPECT_EQ(log.lineText(0), broken.id + gbk("  宝贝页面下载失败（错误状态 500），未能添加。"));
}

TEST_F(ExportTest, PictureFaultsByKind) {
  // A passing fault that outlasts the quick tries gets paced tries of its own, and the item is
  // captured once, whole: a picture never gives its row back. A permanent one leaves the picture
  // out, told with why.
  const auto list = items(4, [](const Item& i) { return i.pictures == 3; });
  const auto bare = items(1, [](const Item& i) { return i.pictures == 0; });
  ASSERT_EQ(list.size(), 4u);
  ASSERT_EQ(bare.size(), 1u);
  const Item& html = *list[0];       // an HTML page twice, then the picture: ridden out on the spot
  const Item& dead = *list[1];       // 404: left out at once
  const Item& passing = *list[2];    // 500 on every quick try: ridden out by the paced ones
  const Item& emptyOnce = *list[3];  // an empty reply once
  server_.addRule({market::PageKind::Picture, html.id, 2, market::Failure::Block});
  server_.addRule({market::PageKind::Picture, dead.id, 1, market::Failure::NotFound});
  server_.addRule({market::PageKind::Picture, passing.id, 3, market::Failure::ServerError});
  server_.addRule({market::PageKind::Picture, emptyOnce.id, 1, market::Failure::Empty});
  addRows({&html, &dead, &passing, &emptyOnce, bare[0]});
  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil(runEnded));
  EXPECT_EQ(messages(),
            std::vector<std::string>{gbk("下载结束，文件中有5个宝贝，1个宝贝缺少部分图片，1个宝贝没有图片，详见运行日志。")});
  EXPECT_FALSE(exporting::exportReport().completed);

  const auto lines = csvLines();
  ASSERT_EQ(lines.size(), 5u);
  std::size_t named = 0;
  for (const auto& cells : lines) {
    const Item* item = nullptr;
    for (const Item* i : {&html, &dead, &passing, &emptyOnce, bare[0]})
      if (cells[0] == asWritten(i->readTitle)) item = i;
    ASSERT_TRUE(item);
    SCOPED_TRACE(text::utf8FromGbk(item->readTitle));
    // The dead picture has no entry and no file; the kept ones count their positions from 0.
    const int first = item == &dead ? 1 : 0;
    const auto entries = text::split(cells[35], ":|;");
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(item->pictures - first));
    for (std::size_t k = 0; k < entries.size(); ++k) {
      EXPECT_EQ(entries[k].substr(25), ":0:" + std::to_string(k));
      EXPECT_EQ(readFile(dir_ / "商品" / (entries[k].substr(0, 25) + ".tbi")),
                market::picture(*item, first + static_cast<int>(k), 400));
      ++named;
    }
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "商品")) files += entry.path().extension() == ".tbi";
  EXPECT_EQ(files, named);  // the pictures of the capture that gave its row back are gone

  const auto logged = [](const std::string& line) {
    int n = 0;
    for (int i = 0; i < windowState().runLog().lineCount(); ++i) n += windowState().runLog().lineText(i) == line;
    return n;
  };
  EXPECT_EQ(logged(dead.readTitle + gbk("  宝贝图片下载失败，已略过：") +
                   market::pictureAddress(dead, 0, 400, server_.hostPort()) + gbk("（错误状态 404）")),
            1);
  EXPECT_EQ(logged(passing.readTitle + gbk("  下载宝贝服务器错误，尝试重新下载。")), 0);
  EXPECT_EQ(logged(bare[0]->readTitle + gbk("  宝贝页面没有图片。")), 1);
  EXPECT_EQ(logged(dead.readTitle + gbk("  宝贝已写入，缺少1张图片。")), 1);
  EXPECT_EQ(logged(bare[0]->readTitle + gbk("  宝贝已写入，没有图片。")), 1);
  EXPECT_EQ(logged(gbk("下载结束，文件中有5个宝贝，1个宝贝缺少部分图片，1个宝贝没有图片（缺少图片：") + dead.id + gbk(" 第1张 ") +
                   market::pictureAddress(dead, 0, 400, server_.hostPort()) + gbk("）。")),
            1);
  EXPECT_EQ(server_.count(market::PageKind::Item, passing.id), 1u);
  EXPECT_EQ(server_.count(market::PageKind::Picture, html.id), 5u);
  EXPECT_EQ(server_.count(market::PageKind::Picture, dead.id), 3u);  // a 404 is not asked again
  EXPECT_EQ(logLines(model::LogIcon::Success), 3);  // the items with all their pictures
  const auto report = exporting::exportReport();
  EXPECT_EQ(report.picturesLeftOut, std::vector<std::string>{market::itemAddress(dead, server_.hostPort())});
  EXPECT_EQ(report.withoutPictures, std::vector<std::string>{market::itemAddress(*bare[0], server_.hostPort())});
}

TEST_F(ExportTest, APictureWhoseHostIsUnknownIsLeftOutAndTheItemWritten) {
  // No resolver knows the host: the picture is a lasting fault of its own, not a passing one that
  // costs the whole item. The name seam answers no name, so nothing is asked of a real resolver.
  const auto list = items(2, [](const Item& i) { return i.pictures == 2; });
  ASSERT_EQ(list.size(), 2u);
  const Item& lost = *list[0];
  const std::string local = market::pictureAddress(lost, 0, 40, server_.hostPort());
  const std::string unknown = text::replaceAll(local, server_.hostPort(), "pictures.unknown.example");
  server_.setPageChanger([&](market::PageKind kind, std::string& body) {
    if (kind == market::PageKind::Item) body = text::replaceAll(body, local, unknown);
  });
  web::inet::setNameAnswers(std::vector<web::inet::NameAnswer>{});
  addRows(list);
  ASSERT_TRUE(windowState().click(control::kDownload));
  const bool ended = waitUntil(runEnded);
  web::inet::setNameAnswers(std::nullopt);
  server_.setPageChanger({});
  ASSERT_TRUE(ended);

  const auto lines = csvLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& cells : lines)
    EXPECT_EQ(text::split(cells[35], ":|;").size(), cells[0] == asWritten(lost.readTitle) ? 1u : 2u);
  EXPECT_EQ(server_.count(market::PageKind::Item, lost.id), 1u);  // captured once, not given back
  int told = 0;
  for (int i = 0; i < windowState().runLog().lineCount(); ++i)
    told += windowState().runLog().lineText(i) ==
            lost.readTitle + gbk("  宝贝图片下载失败，已略过：") + text::replaceAll(unknown, "40x40", "400x400") +
                gbk("（主机名无法解析）");
  EXPECT_EQ(told, 1);
  EXPECT_EQ(exporting::exportReport().picturesLeftOut,
            std::vector<std::string>{market::itemAddress(lost, server_.hostPort())});
  EXPECT_FALSE(exporting::exportReport().completed);
}

TEST_F(ExportTest, RowsThatCannotBeWrittenAreGivenUpAndTold) {
  exporting::setExportPolicy({2, {}});
  const auto list = items(2, [](const Item& i) { return i.pictures <= 1; });
  const Item& dead = *list[0];
  server_.addRule({market::PageKind::Item, dead.id, -1, market::Failure::ServerError});
  addRows(list);
  windowState().itemList().appendItem({gbk("没有链接的宝贝"), "1.00", "", {}, {}});
  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil(runEnded));
  EXPECT_EQ(messages(), std::vector<std::string>{gbk("下载结束，文件中有1个宝贝，2个宝贝未能下载，详见运行日志。")});
  EXPECT_EQ(exporting::exportReport().givenUp, 2);
  EXPECT_EQ(server_.count(market::PageKind::Item, dead.id), 2u);
  EXPECT_EQ(csvLines().size(), 1u);
  bool toldNoLink = false;
  for (int i = 0; i < windowState().runLog().lineCount(); ++i)
    toldNoLink |= windowState().runLog().lineText(i) == gbk("没有链接的宝贝  没有宝贝链接，已放弃。");
  EXPECT_TRUE(toldNoLink);
}

TEST_F(ExportTest, AnItemTheMarketplaceSaysIsGoneIsGivenUpAtOnce) {
  const auto list = items(1, [](const Item& i) { return i.pictures <= 1; });
  addRows(list);
  const std::string gone = "http://" + server_.hostPort() + "/item.htm?id=99999999999";
  windowState().itemList().appendItem({gbk("已删除的宝贝"), "1.00", gone, {}, {}});
  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil(runEnded));
  EXPECT_EQ(exporting::exportReport().givenUp, 1);
  EXPECT_EQ(server_.count(market::PageKind::Item, "99999999999"), 1u);  // not asked again
  EXPECT_EQ(csvLines().size(), 1u);
  bool told = false;
  for (int i = 0; i < windowState().runLog().lineCount(); ++i)
    told |= windowState().runLog().lineText(i) == gbk("已删除的宝贝  宝贝已下架或删除，已放弃：") + gone;
  EXPECT_TRUE(told);
}

TEST_F(ExportTest, ABlockPageStopsTheExportKeepingEveryLineWritten) {
  const auto list = items(6, [](const Item& i) { return i.pictures <= 1; });
  const Item& blocked = *list[3];
  server_.addRule({market::PageKind::Item, blocked.id, -1, market::Failure::Block});
  addRows(list);
  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil(runEnded));
  EXPECT_EQ(messages(), std::vector<std::string>{web::marketplace::blockMessage()});
  EXPECT_TRUE(exporting::exportReport().blocked);
  EXPECT_EQ(windowState().caption(control::kDownload), gbk("下载这些宝贝为CSV文件"));
  EXPECT_EQ(server_.count(market::PageKind::Item, blocked.id), 1u);  // a refusal is not tried again
  const auto lines = csvLines();
  const ItemList& rows = windowState().itemList();
  EXPECT_EQ(static_cast<int>(lines.size()), rows.countWithValue(1));
  EXPECT_EQ(rows.rowValue(3), 0);  // waits for a later run
  for (const auto& cells : lines) EXPECT_NE(cells[0], asWritten(blocked.readTitle));
}

// The verification page stops the run as the block page does, told as what it asks for.
TEST_F(ExportTest, AVerificationPageStopsTheExportAndSaysSo) {
  const auto list = items(3, [](const Item& i) { return i.pictures <= 1; });
  const Item& asked = *list[1];
  server_.addRule({market::PageKind::Item, asked.id, -1, market::Failure::Verification});
  addRows(list);
  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil(runEnded));
  EXPECT_EQ(messages(), std::vector<std::string>{web::marketplace::verificationMessage()});
  EXPECT_EQ(windowState().caption(control::kStatusLabel), gbk("导出已停止：淘宝网需要验证。"));
  EXPECT_EQ(server_.count(market::PageKind::Item, asked.id), 1u);
  EXPECT_EQ(windowState().itemList().rowValue(1), 0);  // waits for a later run
}

TEST_F(ExportTest, TheStatusLineAfterAStopSaysHowFarTheRunCame) {
  const auto list = items(12, [](const Item& i) { return i.pictures == 1; });
  addRows(list);
  server_.setKnobs({.latencyMs = 100});
  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil([] { return exporting::exportReport().written >= 1; }));
  ASSERT_TRUE(windowState().click(control::kDownload));  // 停止
  ASSERT_TRUE(waitUntil(runEnded));
  const auto written = exporting::exportReport().written;
  EXPECT_EQ(windowState().caption(control::kStatusLabel),
            gbk("导出已停止：已写入" + std::to_string(written) + "/12个宝贝。"));
}

TEST_F(ExportTest, ARowOffTheMarketplaceIsGivenUpAtOnceAndNamed) {
  const auto list = items(2, [](const Item& i) { return i.pictures == 1; });
  ASSERT_EQ(list.size(), 2u);
  const Item& away = *list[1];
  // Another address of this machine, on the marketplace's port: never asked for.
  const std::string link = "http://127.0.0.2:" + std::to_string(server_.port()) + "/item.htm?id=" + away.id;
  addRows({list[0]});
  windowState().itemList().appendItem({away.title, away.price, link, {}, {}});
  ASSERT_TRUE(windowState().click(control::kDownload));
  ASSERT_TRUE(waitUntil(runEnded));

  EXPECT_EQ(csvLines().size(), 1u);
  EXPECT_EQ(server_.count(market::PageKind::Item, away.id), 0u);
  // Its line, and the summary that counts it.
  ASSERT_EQ(logLines(model::LogIcon::Error), 2);
  const model::RunLog& log = windowState().runLog();
  int told = 0;
  for (int i = 0; i < log.lineCount(); ++i)
    told += log.lineText(i) == away.title + gbk("  地址不属于市场，已放弃：") + link;
  EXPECT_EQ(told, 1);
  EXPECT_EQ(log.lineText(log.lineCount() - 1), gbk("下载结束，文件中有1个宝贝，1个宝贝未能下载。"));
}

}  // namespace
