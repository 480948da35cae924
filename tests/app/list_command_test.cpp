// `luxi list` and `luxi export --shop` end to end: the real luxi program as a process, against the
// local marketplace's demo shops on a loopback port.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/command_test.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "shop/shop_page_parsers.h"
#include "support/export_file.h"
#include "support/luxi_process.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/marketplace.h"

namespace luxi::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using market::HomeLayout;
using market::PageKind;
using market::Shop;
using test_support::Ended;
using test_support::Luxi;
using test_support::readFile;
using test_support::waitUntil;
using text::gbk;
using text::utf8FromGbk;

const Shop& shopNamed(const char* utf8Name) {
  for (const Shop& s : market::catalogue().shops)
    if (s.name == gbk(utf8Name)) return s;
  throw std::logic_error("no such demo shop");
}

// A catalogue name as the category tree shows it (entities cleaned), in UTF-8.
std::string shown(const std::string& gbkName) { return utf8FromGbk(shop::cleanName(gbkName)); }

// One output line of luxi list: number, title, price, link, category, sub-category.
struct Line {
  std::string number, title, price, link, category, subcategory;
};

// The parts of `s` between the separators, empty ones included.
std::vector<std::string> parts(const std::string& s, char separator) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = s.find(separator, from)) != std::string::npos; from = at + 1)
    out.push_back(s.substr(from, at - from));
  out.push_back(s.substr(from));
  return out;
}

// The lines of the output; a line that is not six tab-separated cells fails the test.
std::vector<Line> lines(const std::string& out) {
  std::vector<Line> found;
  for (const std::string& l : parts(out, '\n')) {
    if (l.empty()) continue;
    const auto cells = parts(l, '\t');
    if (cells.size() != 6) {
      ADD_FAILURE() << "not six cells: " << l;
      continue;
    }
    found.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]});
  }
  return found;
}

class ListCommand : public test_support::CommandTest {
 protected:
  Ended list(const std::string& utf8Shop, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"list", "--shop", utf8Shop};
    args.insert(args.end(), more.begin(), more.end());
    Luxi luxi(dir, args, options());
    const Ended ended = luxi.wait(60s);
    out = luxi.out();
    err = luxi.err();
    return ended;
  }

  std::set<std::string> addresses(const std::vector<std::size_t>& items) const {
    std::set<std::string> links;
    for (std::size_t i : items) links.insert(market::itemAddress(market::catalogue().items[i], server.hostPort()));
    return links;
  }

  // The links of the lines, checking that rows are numbered 1..n, no link comes twice and every
  // title and price is the item's own, in UTF-8.
  std::set<std::string> listedLinks() const {
    std::set<std::string> links;
    int n = 0;
    for (const Line& l : lines(out)) {
      EXPECT_EQ(l.number, std::to_string(++n));
      EXPECT_TRUE(links.insert(l.link).second) << "listed twice: " << l.link;
      const market::Item* item = market::catalogue().item(text::split(l.link, "id=").back());
      if (!item) {
        ADD_FAILURE() << "no such item: " << l.link;
        continue;
      }
      EXPECT_EQ(l.title, utf8FromGbk(item->readTitle));
      EXPECT_EQ(l.price, item->price);
    }
    return links;
  }

  // The CSV holds a line for each of `items` (told apart by their prices) and no other, and the
  // picture folder their pictures.
  static void expectExported(const fs::path& csv, const std::vector<std::size_t>& items) {
    const auto f = test_support::readExportFile(readFile(csv));
    EXPECT_TRUE(f.wellFormed);
    ASSERT_EQ(f.lines.size(), items.size());
    std::multiset<std::string> prices, want;
    std::size_t pictures = 0;
    for (std::size_t i : items) {
      want.insert(market::catalogue().items[i].price);
      pictures += static_cast<std::size_t>(market::catalogue().items[i].pictures);
    }
    for (const auto& line : f.lines) prices.insert(line[7]);
    EXPECT_EQ(prices, want);
    std::size_t files = 0;
    const fs::path folder = fs::path(csv).replace_extension();
    for (const auto& entry : fs::directory_iterator(folder)) files += entry.path().extension() == ".tbi";
    EXPECT_EQ(files, pictures);
  }

  std::string out, err;
};

TEST_F(ListCommand, ListsEveryDemoShopWholeBothWays) {
  for (const Shop& shop : market::catalogue().shops) {
    for (const bool byCategory : {false, true}) {
      const std::string name = utf8FromGbk(shop.name);
      SCOPED_TRACE(name + (byCategory ? " by category" : ""));
      server.clearRequests();
      const Ended ended = list(name, byCategory ? std::vector<std::string>{"--by-category"} : std::vector<std::string>{});
      ASSERT_TRUE(ended.exited);
      if (shop.layout == HomeLayout::Blocked) {
        // The home page is the block page, and so are its listing pages: told, never tried again.
        EXPECT_EQ(ended.status, 1);
        EXPECT_TRUE(text::contains(err, utf8FromGbk(web::marketplace::blockMessage()))) << err;
        EXPECT_EQ(server.count(PageKind::Listing), byCategory ? 0u : 1u);
        EXPECT_EQ(out, "");
        continue;
      }
      EXPECT_EQ(ended.status, 0) << err;
      EXPECT_TRUE(text::contains(err, "查询完毕。\n")) << err;
      EXPECT_EQ(listedLinks(), addresses(shop.items));

      // The category cells: the all-items listing's own name, else a flat category of the shop with
      // no sub-category, or a group with one of its sub-categories.
      std::map<std::string, std::set<std::string>> names;
      if (!byCategory || shop.layout == HomeLayout::None) names["所有宝贝"] = {""};
      for (const auto& c : shop.categories) names[shown(c.name)] = {""};
      for (const auto& g : shop.groups)
        for (const auto& c : g.subcategories) names[shown(g.name)].insert(shown(c.name));
      for (const Line& l : lines(out))
        EXPECT_TRUE(names.count(l.category) && names[l.category].count(l.subcategory))
            << l.category << " / " << l.subcategory;
    }
  }
  // The large shop as 不分类查 reads it: the plan's fetch is its first page, then the other 23
  // pages once each.
  ASSERT_EQ(market::listingPageCount(shopNamed("鹭溪百货").items.size()), 24);
  server.clearRequests();
  ASSERT_EQ(list("鹭溪百货").status, 0);
  EXPECT_EQ(lines(out).size(), 480u);
  EXPECT_EQ(server.count(PageKind::Listing), 24u);
}

TEST_F(ListCommand, ListsOneNodeOfTheCategoryTree) {
  const Shop& groups = shopNamed("杭城潮流馆");
  const Shop& flat = shopNamed("江南布衣坊");
  const auto& catalogue = market::catalogue();
  const auto idOf = [](const Shop& s, const char* utf8) {
    for (const auto& c : s.categories)
      if (shown(c.name) == utf8) return c.id;
    for (const auto& g : s.groups)
      if (shown(g.name) == utf8) return g.id;
    throw std::logic_error("no such category");
  };
  // The sub-category 其他 stands in two groups: each node lists its own group's.
  const auto other = [&](const char* group) {
    for (const auto& g : groups.groups)
      for (const auto& c : g.subcategories)
        if (shown(g.name) == group && shown(c.name) == "其他") return c.items;
    throw std::logic_error("no such sub-category");
  };
  struct Case {
    const Shop* shop;
    std::string category;
    std::vector<std::size_t> items;
  } cases[] = {
      {&groups, "女装", *catalogue.categoryItems(groups, idOf(groups, "女装"))},  // not the whole shop
      {&groups, "女装/其他", other("女装")},
      {&groups, "男装/其他", other("男装")},
      {&groups, "其他", other("女装")},  // a name alone: the first node of that name
      {&groups, "鞋&包", *catalogue.categoryItems(groups, idOf(groups, "鞋&包"))},
      {&groups, "全部分类>>", groups.items},
      {&flat, "连衣裙", *catalogue.categoryItems(flat, idOf(flat, "连衣裙"))},
      {&flat, "查看所有宝贝", flat.items},
  };
  ASSERT_NE(cases[0].items.size(), groups.items.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    const Ended ended = list(utf8FromGbk(c.shop->name), {"--category", c.category});
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 0) << err;
    EXPECT_EQ(listedLinks(), addresses(c.items));
  }

  // A name or path the tree does not hold: nothing listed, the tree's paths told.
  for (const char* unknown : {"袜子", "男装/连衣裙"}) {
    const Ended ended = list(utf8FromGbk(groups.name), {"--category", unknown});
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(out, "");
    for (const std::string& node : {std::string(unknown), std::string("\n  全部分类>>\n"), std::string("\n  女装\n"),
                                   std::string("\n  女装/连衣裙\n"), std::string("\n  男装/其他\n"),
                                   std::string("\n  鞋&包\n")})
      EXPECT_TRUE(text::contains(err, node)) << node << " in " << err;
  }
}

TEST_F(ListCommand, FailuresEndWithStatusOne) {
  // No shop by that name.
  Ended ended = list("没有这家店");
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1);
  EXPECT_TRUE(text::contains(err, "没有找到您要查询的店铺。\n")) << err;
  EXPECT_EQ(out, "");

  // A listing page that keeps failing is given up after its tries; the other pages' items are
  // printed all the same, into the file asked for.
  const Shop& shop = shopNamed("鹭溪百货");
  server.addRule({PageKind::Listing, "pageNum=3", -1, market::Failure::ServerError});
  const fs::path file = dir / "items.txt";
  ended = list(utf8FromGbk(shop.name), {"--out", file.string()});
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(out, "");
  out = readFile(file);
  EXPECT_EQ(lines(out).size(), 480u - market::kListingPageSize);
  EXPECT_TRUE(text::contains(err, "宝贝列表页未能读取，已放弃：")) << err;
  EXPECT_TRUE(text::contains(err, "pageNum=3（")) << err;
  EXPECT_TRUE(text::contains(err, "pageNum=3（错误状态 500）")) << err;
  EXPECT_TRUE(text::contains(err, "查询结束，有1页未能读取（缺少约20个宝贝），请稍后再查。")) << err;
  EXPECT_FALSE(text::contains(err, "查询完毕")) << err;
  EXPECT_TRUE(text::contains(err, "1 listing page given up")) << err;
}

TEST_F(ListCommand, AFailureBeforeTheListingOrOfAWholeListingEndsWithStatusOneAndIsNamed) {
  using market::Failure;
  const struct {
    const char* what;
    market::Rule rule;
    std::vector<std::string> args;
    const char* told;
  } cases[] = {
      {"search answer 500", {PageKind::ShopSearch, "", -1, Failure::ServerError}, {"list", "--shop", "老街杂货铺"},
       "淘宝网没有正常应答"},
      {"home page not read", {PageKind::ShopHome, "", -1, Failure::Close}, {"list", "--shop", "江南布衣坊", "--by-category"},
       "未能读取店铺首页，查询已结束，详见运行日志。"},
      {"plan's first fetch busy", {PageKind::Listing, "", -1, Failure::Busy}, {"list", "--shop", "老街杂货铺"},
       "listing's first page given up, so the number of its pages is unknown"},
      {"export of a shop whose home page is not read", {PageKind::ShopHome, "", -1, Failure::ServerError},
       {"export", "--shop", "江南布衣坊", "--by-category", "--out", (dir / "shop.csv").string()},
       "未能读取店铺首页，查询已结束，详见运行日志。"},
      {"search answer asks for verification", {PageKind::ShopSearch, "", -1, Failure::Verification},
       {"list", "--shop", "老街杂货铺"}, "淘宝网需要验证"},
      {"export of a shop whose listing asks for verification", {PageKind::Listing, "", -1, Failure::Verification},
       {"export", "--shop", "老街杂货铺", "--out", (dir / "shop.csv").string()}, "淘宝网需要验证"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearRules();
    server.addRule(c.rule);
    Luxi luxi(dir, c.args, options());
    const Ended ended = luxi.wait(60s);
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 1);
    EXPECT_TRUE(text::contains(luxi.err(), c.told)) << luxi.err();
  }
  // No marketplace at all: not told as a shop that does not exist. The program still points at the
  // port the marketplace listened on, as a user's setting would.
  Luxi::Options gone = options();
  server.stop();
  Luxi luxi(dir, {"list", "--shop", "老街杂货铺"}, gone);
  const Ended ended = luxi.wait(60s);
  err = luxi.err();
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1);
  EXPECT_TRUE(text::contains(err, "无法连接到淘宝网")) << err;
  EXPECT_FALSE(text::contains(err, "没有找到您要查询的店铺。")) << err;
}

// Titles and links are the pages' own: a control character in them reaches neither the printed
// lines nor the run log's lines on standard error.
TEST_F(ListCommand, ControlCharactersFromPagesNeverReachTheTerminal) {
  const Shop& shop = shopNamed("老街杂货铺");
  const market::Item* plain = nullptr;  // an item whose listing shows its title as it reads
  for (std::size_t i : shop.items)
    if (const auto& item = market::catalogue().items[i]; !plain && item.listingTitle == item.readTitle) plain = &item;
  ASSERT_TRUE(plain);
  const std::string title = plain->readTitle;
  const std::string link = "id=" + plain->id;
  server.setPageChanger([&](PageKind kind, std::string& body) {
    if (kind != PageKind::Listing) return;
    body = text::replaceAll(body, title, title + "\x1b[2J\x1b]0;owned\x07\r\n\x7f");
    body = text::replaceAll(body, link, link + "\r\n\x1b[31m");
  });
  const Ended ended = list(utf8FromGbk(shop.name));
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << err;
  const auto controls = [](const std::string& s, const char* allowed) {
    std::string found;
    for (char c : s)
      if ((static_cast<unsigned char>(c) < 0x20 || c == 0x7f) && !std::strchr(allowed, c)) found += c;
    return found;
  };
  EXPECT_EQ(controls(out, "\t\n"), "");
  EXPECT_EQ(controls(err, "\n"), "");
  EXPECT_TRUE(text::contains(out, utf8FromGbk(title) + " [2J ]0;owned")) << out;
  EXPECT_EQ(lines(out).size(), shop.items.size());
}

TEST_F(ListCommand, InterruptStopsTheListingAndPrintsWhatWasFound) {
  setLatency(100);  // two pages every tenth of a second: the listing is still going when interrupted
  const Shop& shop = shopNamed("鹭溪百货");
  Luxi luxi(dir, {"list", "--shop", utf8FromGbk(shop.name)}, options());
  ASSERT_TRUE(waitUntil([&] { return server.count(PageKind::Listing) >= 4; }));
  luxi.signal(SIGINT);
  const Ended ended = luxi.wait(30s);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1);
  out = luxi.out();
  const std::size_t listed = listedLinks().size();
  EXPECT_GT(listed, 0u);
  EXPECT_LT(listed, 480u);
  EXPECT_LT(server.count(PageKind::Listing), 24u);
  EXPECT_TRUE(text::contains(luxi.err(), "stopping the listing")) << luxi.err();
}

// A listing that links an item off the marketplace: the item is given up at once, and said so,
// not as an item that failed all its tries.
TEST_F(ListCommand, AnItemOffTheMarketplaceIsGivenUpAtOnceAndSaidSo) {
  const Shop& shop = shopNamed("杭城潮流馆二店");
  const market::Item& away = market::catalogue().items[shop.items.front()];
  const std::string elsewhere = "127.0.0.2:" + std::to_string(server.port());
  server.setPageChanger([&](PageKind kind, std::string& body) {
    if (kind == PageKind::Listing)
      body = text::replaceAll(body, market::itemAddress(away, server.hostPort()), market::itemAddress(away, elsewhere));
  });
  const fs::path csv = dir / "shop.csv";
  Luxi luxi(dir, {"export", "--shop", utf8FromGbk(shop.name), "--out", csv.string()}, options());
  const Ended ended = luxi.wait(60s);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1);
  const std::string err = luxi.err();
  EXPECT_NE(err.find("given up at once (地址不属于市场): " + utf8FromGbk(away.readTitle) + "  " +
                     market::itemAddress(away, elsewhere)),
            std::string::npos)
      << err;
  EXPECT_FALSE(text::contains(err, "failed tries")) << err;
  EXPECT_TRUE(text::contains(err, "1 given up (" + away.id + ")")) << err;
}

TEST_F(ListCommand, ExportsAShopOrOneNodeOfIt) {
  struct Case {
    const Shop* shop;
    std::vector<std::string> more;
    std::vector<std::size_t> items;
  } cases[] = {
      {&shopNamed("杭城潮流馆二店"), {}, shopNamed("杭城潮流馆二店").items},
      {&shopNamed("江南布衣坊"), {"--category", "特价区"}, {}},
  };
  const Shop& flat = shopNamed("江南布衣坊");
  for (const auto& c : flat.categories)
    if (shown(c.name) == "特价区") cases[1].items = c.items;
  ASSERT_FALSE(cases[1].items.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8FromGbk(c.shop->name));
    const fs::path csv = dir / "shop.csv";
    std::vector<std::string> args{"export", "--shop", utf8FromGbk(c.shop->name), "--out", csv.string()};
    args.insert(args.end(), c.more.begin(), c.more.end());
    Luxi luxi(dir, args, options());
    const Ended ended = luxi.wait(60s);
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 0) << luxi.err();

    expectExported(csv, c.items);
    // 宝贝名称 as the seller reads it, in GBK: "<包邮> ..." where the page wrote "&lt;包邮&gt; ...".
    const auto f = test_support::readExportFile(readFile(csv));
    std::size_t postFree = 0;
    for (const auto& line : f.lines) {
      postFree += line[0].rfind(gbk("<包邮> "), 0) == 0;
      // No reference left: each ends with ";", which no demo title holds.
      EXPECT_FALSE(text::contains(line[0], ";")) << utf8FromGbk(line[0]);
    }
    if (c.more.empty()) {
      EXPECT_GT(postFree, 0u);
    }
    EXPECT_TRUE(text::contains(luxi.err(), "查询完毕。\n")) << luxi.err();
    // Every item written; a shop may have items whose page shows no picture, told beside it.
    EXPECT_TRUE(text::contains(luxi.err(), "下载完毕")) << luxi.err();
  }
}

TEST_F(ListCommand, AKilledShopExportResumedWritesEveryItemOnce) {
  const Shop& shop = shopNamed("杭城潮流馆二店");
  const fs::path csv = dir / "shop.csv";
  const std::vector<std::string> args{"export", "--shop", utf8FromGbk(shop.name), "--out", csv.string(),
                                      "--resume"};
  const auto linesWritten = [&] { return test_support::readExportFile(readFile(csv)).lines.size(); };
  setLatency(50);  // slow enough that the kill lands while items are being captured
  {
    Luxi first(dir, args, options());
    ASSERT_TRUE(waitUntil([&] { return linesWritten() >= 2; }, 30s)) << first.err();
    first.signal(SIGKILL);
    EXPECT_FALSE(first.wait().exited);
  }
  ASSERT_LT(linesWritten(), shop.items.size());
  setLatency(0);

  // The shop is listed again and only the items not in the file yet are exported.
  Luxi again(dir, args, options());
  const Ended ended = again.wait(60s);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << again.err();
  expectExported(csv, shop.items);
  const std::string total = std::to_string(shop.items.size());
  EXPECT_TRUE(text::contains(again.err(), total + " of " + total + " items written to " + csv.string() + " ("))
      << again.err();
  EXPECT_FALSE(text::contains(again.err(), "(0 of them already there)")) << again.err();
}

TEST_F(ListCommand, WrongUsageEndsWithStatusTwo) {
  const std::string csv = (dir / "x.csv").string();
  const std::vector<std::vector<std::string>> wrong = {
      {"list"},
      {"list", "--shop"},
      {"list", "--shop", ""},
      {"list", "--shop", "x", "--by-category=1"},
      {"list", "--shop", "x", "--links", "12345678901"},
      {"export", "--shop", "x", "--links", "12345678901", "--out", csv},
      {"export", "--links", "12345678901", "--by-category", "--out", csv},
      {"export", "--shop", "x"},
  };
  for (const auto& args : wrong) {
    SCOPED_TRACE(args.back());
    Luxi luxi(dir, args, options());
    const Ended ended = luxi.wait();
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 2);
    EXPECT_TRUE(text::contains(luxi.err(), "Usage: luxi")) << luxi.err();
  }
  EXPECT_EQ(server.count(), 0u);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"list", "--help"}}) {
    Luxi luxi(dir, args, options());
    ASSERT_EQ(luxi.wait().status, 0);
    for (const char* word : {"luxi list --shop NAME", "--by-category", "--category NAME", "--out FILE", "暂停",
                             "Exit status"})
      EXPECT_TRUE(text::contains(luxi.out(), word)) << word;
  }
}

// The command line's own texts follow the locale as Qt reads it: a zh_* locale gets Chinese, any
// other English; the option names, the run log's lines and the window's messages stay as they are.
TEST_F(ListCommand, SpeaksTheLanguageOfTheLocale) {
  struct Case {
    std::vector<std::string> env;
    bool chinese;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"LANG=C"}, false},
      {{"LANG=zh_CN.UTF-8"}, true},
      {{"LANG=en_US.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"}, true},
      {{"LANG=zh_CN.UTF-8", "LC_ALL=C"}, false},  // LC_ALL wins over LANG
      {{"LANG=C", "LANGUAGE=zh_TW"}, true},      // LANGUAGE first; every zh_* is Chinese
      {{"LANG=de_DE.UTF-8"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "(no locale)" : c.env.back());
    Luxi::Options o = options();
    o.env.insert(o.env.end(), c.env.begin(), c.env.end());

    Luxi wrong(dir, {"list", "--bogus"}, o);
    ASSERT_EQ(wrong.wait().status, 2);
    EXPECT_TRUE(text::contains(wrong.err(), c.chinese ? "luxi list：未知参数 --bogus\n用法：luxi list --shop 店铺名"
                                                      : "luxi list: unknown argument --bogus\nUsage: luxi list --shop NAME"))
        << wrong.err();

    Luxi help(dir, {"list", "--help"}, o);
    ASSERT_EQ(help.wait().status, 0);
    EXPECT_TRUE(text::contains(help.out(), c.chinese ? "  --out 文件         把宝贝写入该文件" : "  --out FILE       write the items"))
        << help.out();
    EXPECT_EQ(text::contains(help.out(), "退出状态：0"), c.chinese) << help.out();
  }

  // A run: progress and summary in Chinese, the message the window would show as it is.
  Luxi::Options o = options();
  o.env.push_back("LANG=zh_CN.UTF-8");
  Luxi run(dir, {"list", "--shop", "老街杂货铺", "--out", (dir / "items.txt").string()}, o);
  ASSERT_EQ(run.wait().status, 0) << run.err();
  EXPECT_TRUE(text::contains(run.err(), "列表：")) << run.err();
  EXPECT_TRUE(text::contains(run.err(), "luxi list：35 个宝贝已写入 " + (dir / "items.txt").string())) << run.err();
  EXPECT_FALSE(text::contains(run.err(), "listing:")) << run.err();
}

}  // namespace
}  // namespace luxi::app

namespace luxi::app {
namespace {

// The listing's closing words ("查询完毕。") follow its last progress line, once.
TEST_F(ListCommand, TheClosingWordsFollowTheLastProgressLine) {
  ASSERT_EQ(list("鹭溪百货").status, 0) << err;
  const auto done = err.find("查询完毕。");
  ASSERT_NE(done, std::string::npos) << err;
  EXPECT_EQ(err.find("查询完毕。", done + 1), std::string::npos) << err;
  EXPECT_NE(err.rfind("listing: 24/24 pages, 480 items", done), std::string::npos) << err;
  EXPECT_EQ(err.find("listing:", done), std::string::npos) << err;
}

// Under a locale whose codeset is GBK, GB2312 or GB18030 the output is GB18030, both streams, and
// a shop name typed in it is read in it; any other codeset, C and POSIX included, gets UTF-8.
TEST_F(ListCommand, WritesAndReadsTheLocalesEncoding) {
  const std::string shop = "杭城潮流馆二店";  // one listing page: its items in one order
  const auto run = [&](const std::string& lang, const std::string& typedShop) {
    Luxi::Options o = options();
    o.env.push_back("LANG=" + lang);
    Luxi luxi(dir, {"list", "--shop", typedShop}, o);
    EXPECT_EQ(luxi.wait(60s).status, 0) << lang << ": " << luxi.err();
    return std::make_pair(luxi.out(), luxi.err());
  };
  const auto [zhOut, zhErr] = run("zh_CN.UTF-8", shop);
  ASSERT_TRUE(text::contains(zhErr, "列表：")) << zhErr;
  ASSERT_TRUE(text::contains(zhOut, "\t")) << zhOut;
  struct Case {
    const char* lang;
    bool gbk;
  } cases[] = {
      {"zh_CN.GBK", true}, {"zh_CN.gb18030", true}, {"zh_CN.GB2312", true}, {"zh_SG.EUC-CN", true},
      {"zh_CN.utf8", false}, {"C", false}, {"POSIX", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    const auto [out, err] = run(c.lang, c.gbk ? gbk(shop) : shop);
    if (c.gbk) {
      EXPECT_EQ(out, gbk(zhOut));
      EXPECT_TRUE(text::contains(err, gbk("列表："))) << err;
      EXPECT_TRUE(text::contains(err, gbk("查询完毕。"))) << err;
    } else {
      EXPECT_EQ(out, zhOut);
      EXPECT_TRUE(text::contains(err, "查询完毕。")) << err;
    }
  }
}

}  // namespace
}  // namespace luxi::app
