// Both queries end to end against the local marketplace, headless: the shop search, the crawl, the
// category tree and its filter, the refusals, and listing pages that fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "model/item_store.h"
#include "model/window_state.h"
#include "shop/category_query.h"
#include "shop/crawl.h"
#include "shop/query_controls.h"
#include "shop/shop_page_parsers.h"
#include "shop/shop_search.h"
#include "support/wait_until.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/cookie_store.h"
#include "web/marketplace.h"

namespace {

using luxi::test_support::waitUntil;

namespace fs = std::filesystem;
using namespace luxi;
using namespace std::chrono_literals;
using market::HomeLayout;
using market::PageKind;
using market::Shop;
using model::ItemList;
using model::windowState;
using shop::QueryEnd;
using text::gbk;
namespace control = model::control;

// Catalogue names are stored in GBK, so the UTF-8 literal is converted before comparing. An
// unknown name throws, which fails the test instead of handing back a reference to nothing.
const Shop& shopNamed(const char* utf8Name) {
  for (const Shop& s : market::catalogue().shops)
    if (s.name == gbk(utf8Name)) return s;
  throw std::logic_error("no such demo shop");
}

// A catalogue name as the tree shows it: references decoded.
std::string shown(const std::string& t) { return shop::cleanName(t); }

// Each test gets its own cookie file and a local marketplace server, and the marketplace client is
// pointed at that server. It also gets a short retry policy and a message handler that stores text
// and caption under `mutex_`. `messages()` and `lastCaption()` read through the same lock.
class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps test runs from sharing a cookie file.
    dir_ = fs::temp_directory_path() / ("luxi-shop-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    web::useCookieFile(dir_ / "cookies.txt");
    // Port 0 leaves the choice of port to the server; a result that is not positive means it did
    // not start, and the assertion ends `SetUp`.
    ASSERT_GT(server_.start(0), 0);
    web::marketplace::useStandIn(server_.hostPort());
    shop::registerQueryCommands();
    // With 2 retries, a page that always fails is asked for three times, as the given-up test
    // counts; the 20 ms first pause keeps those retries quick.
    shop::Crawl::setDefaultPolicy({.retries = 2, .pauses = {.firstMs = 20}});
    runtime::setMessageHandler([this](const std::string& text, const std::string& caption) {
      std::lock_guard lock(mutex_);
      messages_.push_back(text);
      captions_.push_back(caption);
    });
    // The window state is shared by every test, and several tests count run-log lines from zero.
    windowState().runLog().clear();
  }

  void TearDown() override {
    // Waits for every worker before removing the handler and stopping the server, so no worker
    // reports into a handler whose fixture is gone.
    waitUntil([] { return !shop::runningWork(); });
    runtime::setMessageHandler({});
    server_.stop();
    std::error_code ec;
    // The `error_code` form keeps a failed removal from throwing out of `TearDown`.
    fs::remove_all(dir_, ec);
  }

  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::string lastCaption() {
    std::lock_guard lock(mutex_);
    return captions_.empty() ? std::string() : captions_.back();
  }

  // The links of the item list, checking that no link is listed twice and rows are numbered 1..n.
  static std::set<std::string> listedLinks() {
    const ItemList& list = windowState().itemList();
    std::set<std::string> links;
    for (int r = 0; r < list.rowCount(); ++r) {
      // Row numbers are 1-based, so row 0 must read "1".
      EXPECT_EQ(list.text(r, ItemList::kNumber), std::to_string(r + 1));
      // `insert(...).second` is false for a link already seen, which flags a duplicate row.
      EXPECT_TRUE(links.insert(list.text(r, ItemList::kLink)).second) << list.text(r, ItemList::kLink);
    }
    return links;
  }

  std::set<std::string> addresses(const std::vector<std::size_t>& items) const {
    std::set<std::string> out;
    // The expected link is built with the server's own host and port, the same address the list
    // shows.
    for (std::size_t i : items) out.insert(market::itemAddress(market::catalogue().items[i], server_.hostPort()));
    return out;
  }

  // Every row of the shop's items once, its columns as the catalogue says.
  void expectShopListed(const Shop& shop) {
    // Comparing sets checks that each item appears, but not the order of the rows.
    EXPECT_EQ(listedLinks(), addresses(shop.items));
    const ItemList& list = windowState().itemList();
    for (int r = 0; r < list.rowCount(); ++r) {
      // The item id is whatever follows the last "id=" in the link.
      const std::string id = text::split(list.text(r, ItemList::kLink), "id=").back();
      const market::Item* item = market::catalogue().item(id);
      // An `ASSERT` here returns from this helper only, skipping the column checks for a row that
      // has no catalogue item.
      ASSERT_TRUE(item) << id;
      EXPECT_EQ(list.text(r, ItemList::kTitle), item->readTitle);
      EXPECT_EQ(list.text(r, ItemList::kPrice), item->price);
    }
  }

  // The state after any query ends: both query buttons back to their idle captions and enabled
  // along with download, the query label hidden, no timer period, and no work running.
  static void expectIdleControls() {
    model::WindowState& w = windowState();
    EXPECT_EQ(w.caption(control::kItemOnlyQuery), gbk("不分类查"));
    EXPECT_EQ(w.caption(control::kCategoryQuery), gbk("分类查"));
    for (auto name : {control::kItemOnlyQuery, control::kCategoryQuery, control::kDownload})
      EXPECT_TRUE(w.isEnabled(name)) << name;
    EXPECT_FALSE(w.isVisible(control::kQueryLabel));
    EXPECT_EQ(w.timerPeriod(), 0);
    EXPECT_FALSE(shop::runningWork());
  }

  // The category tree's node texts in display order, children marked with a leading space.
  static std::vector<std::string> treeTexts() {
    std::vector<std::string> out;
    for (const auto& node : windowState().categoryTree().nodes())
      out.push_back((node.level == 2 ? " " : "") + node.text);
    return out;
  }

  market::Server server_;
  fs::path dir_;
  std::mutex mutex_;
  std::vector<std::string> messages_, captions_;
};

// Every shop except the blocked one must finish through both buttons, with each item listed once
// and the single message "查询完毕。".
TEST_F(QueryTest, EveryDemoShopByBothButtons) {
  for (const Shop& shop : market::catalogue().shops) {
    if (shop.layout == HomeLayout::Blocked) continue;
    for (const bool byCategory : {false, true}) {
      SCOPED_TRACE(text::utf8FromGbk(shop.name) + (byCategory ? " by category" : " item only"));
      messages_.clear();
      const auto outcome = shop::runQuery(shop.name, byCategory);
      EXPECT_EQ(outcome.end, QueryEnd::kFinished);
      EXPECT_EQ(outcome.counts.givenUp, 0);
      EXPECT_EQ(messages(), std::vector<std::string>{gbk("查询完毕。")});
      expectShopListed(shop);
      expectIdleControls();
      EXPECT_EQ(windowState().caption(control::kCountLabel),
                gbk("共:") + std::to_string(shop.items.size()) + gbk("条"));
      // After a query the top node, position 0, is selected, so the list shows the whole shop.
      EXPECT_EQ(windowState().categoryTree().selection().position, 0);

      std::vector<std::string> tree;
      // An item-only query, or a shop with no categories, leaves only the default top node.
      if (!byCategory || shop.layout == HomeLayout::None) {
        tree = {gbk("全部分类>>")};
      } else {
        // The heading is the top node; without one, a node of its own stands above the categories.
        tree.push_back(shop.heading.empty() ? gbk("全部分类>>") : shop.heading);
        for (const auto& c : shop.categories) tree.push_back(shown(c.name));
        for (const auto& g : shop.groups) {
          tree.push_back(shown(g.name));
          for (const auto& c : g.subcategories) tree.push_back(" " + shown(c.name));
        }
      }
      EXPECT_EQ(treeTexts(), tree);
      // The category window opens only for the category query.
      EXPECT_EQ(windowState().categoryWindowVisible(), byCategory);
    }
  }
}

TEST_F(QueryTest, EveryNodeOfTheTreeListsItsOwnItems) {
  for (const char* name : {"江南布衣坊", "杭城潮流馆", "杭城潮流馆二店"}) {
    const Shop& shop = shopNamed(name);
    ASSERT_EQ(shop::runQuery(shop.name, true).end, QueryEnd::kFinished);
    // The top node every item; then each category, group and sub-category its own listing's
    // items, in tree order: 杭城潮流馆's two 其他 each their own group's.
    std::vector<std::set<std::string>> want{addresses(shop.items)};
    for (const auto& c : shop.categories) want.push_back(addresses(c.items));
    for (const auto& g : shop.groups) {
      // A group's expected items come from the catalogue's listing for the group's own id, not
      // from the union of its sub-categories.
      want.push_back(addresses(*market::catalogue().categoryItems(shop, g.id)));
      for (const auto& c : g.subcategories) want.push_back(addresses(c.items));
    }
    model::CategoryTree& tree = windowState().categoryTree();
    // The node count must match `want`, so each tree position indexes its own expected set.
    ASSERT_EQ(tree.nodeCount(), static_cast<int>(want.size()));
    for (int position = 0; position < tree.nodeCount(); ++position) {
      SCOPED_TRACE(text::utf8FromGbk(tree.path(position)));
      tree.select(position);
      const std::set<std::string>& items = want[static_cast<std::size_t>(position)];
      EXPECT_EQ(listedLinks(), items);
      EXPECT_EQ(windowState().caption(control::kCountLabel), gbk("共:") + std::to_string(items.size()) + gbk("条"));
    }
    // Position -1 selects nothing, which empties the list and sets the count label to zero.
    tree.select(-1);
    EXPECT_EQ(windowState().itemList().rowCount(), 0);
    EXPECT_EQ(windowState().caption(control::kCountLabel), gbk("共:0条"));
  }
}

TEST_F(QueryTest, TheLargeShopIsListedWholeFromItsTwentyFourPages) {
  const Shop& shop = shopNamed("鹭溪百货");
  // Clearing the request log first makes the listing count below cover this query only.
  server_.clearRequests();
  EXPECT_EQ(shop::runQuery(shop.name, false).end, QueryEnd::kFinished);
  // 480 items over 24 pages is 20 items a page.
  EXPECT_EQ(windowState().itemList().rowCount(), 480);
  expectShopListed(shop);
  // The plan's own fetch is the first page, then every other page once.
  EXPECT_EQ(server_.count(PageKind::Listing), 24u);
  EXPECT_EQ(model::itemStore().records.size(), 480u);
  // An item-only query files every record under the single category "所有宝贝".
  for (const auto& record : model::itemStore().records) EXPECT_EQ(record.category, gbk("所有宝贝"));
}

TEST_F(QueryTest, TheBlockPageEndsTheCategoryQueryWithItsMessage) {
  const Shop& shop = shopNamed("海风数码专营");
  server_.clearRequests();
  const auto outcome = shop::runQuery(shop.name, true);
  EXPECT_EQ(outcome.end, QueryEnd::kBlocked);
  EXPECT_EQ(messages(), std::vector<std::string>{web::marketplace::blockMessage()});
  EXPECT_EQ(lastCaption(), gbk("提示"));
  // A blocked shop builds no tree and fetches no listing page.
  EXPECT_EQ(windowState().categoryTree().nodeCount(), 0);
  EXPECT_EQ(server_.count(PageKind::Listing), 0u);
  expectIdleControls();
}

TEST_F(QueryTest, ANameThatFindsNoShopChangesNothing) {
  // A successful query first fills the list and tree, so the failed search can be shown to leave
  // both as they were.
  ASSERT_EQ(shop::runQuery(gbk("老街杂货铺"), true).end, QueryEnd::kFinished);
  const int rows = windowState().itemList().rowCount();
  const auto tree = treeTexts();
  // A cookie of another site stays; the marketplace's go before the search is sent.
  ASSERT_TRUE(web::cookies::store("http://other.example/", "keep=1; Expires=Thu, 31-Dec-2037 23:59:59 GMT"));
  server_.clearRequests();
  messages_.clear();

  EXPECT_EQ(shop::runQuery(gbk("没有这家店"), false).end, QueryEnd::kNoShop);
  EXPECT_EQ(messages(), std::vector<std::string>{gbk("没有找到您要查询的店铺。")});
  EXPECT_EQ(windowState().itemList().rowCount(), rows);
  EXPECT_EQ(treeTexts(), tree);
  expectIdleControls();
  const auto requests = server_.requests();
  // Only the shop search is sent; no shop means no home or listing request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/browse/shop_search.htm?q=" + shop::encodeShopName(gbk("没有这家店")));
  // An empty Cookie header shows that the marketplace's cookies were dropped before the search
  // went out.
  EXPECT_EQ(requests[0].header("Cookie"), "");
  EXPECT_FALSE(web::cookies::headerValueFor("http://other.example/").empty());
}

TEST_F(QueryTest, AStartRightAfterAStopWaitsForTheWorkers) {
  const Shop& shop = shopNamed("鹭溪百货");
  // The first listing page holds its worker well past the stop and the shop search of the next
  // start, however slow the machine; the stopped crawl does not try it again.
  server_.setKnobs({.hangMs = 3000});
  // The count of 1 makes only one listing request hang, so a later query in this test is not held
  // up by the same rule.
  server_.addRule({PageKind::Listing, "", 1, market::Failure::Hang});
  windowState().setCaption(control::kShopNameBox, shop.name);
  ASSERT_TRUE(windowState().click(control::kCategoryQuery));
  // The export cannot start while the query runs.
  EXPECT_FALSE(windowState().isEnabled(control::kDownload));
  EXPECT_FALSE(windowState().isEnabled(control::kItemOnlyQuery));
  EXPECT_EQ(windowState().caption(control::kCategoryQuery), gbk("暂停"));
  ASSERT_TRUE(waitUntil([] { return windowState().itemList().rowCount() > 0; }));
  // A second click on the same button stops the query and puts its caption back.
  ASSERT_TRUE(windowState().click(control::kCategoryQuery));  // stop
  EXPECT_EQ(windowState().caption(control::kCategoryQuery), gbk("分类查"));

  // The stopped workers are still running, so a new query is refused with `kBusy` and told to
  // wait.
  EXPECT_EQ(shop::runQuery(shop.name, false).end, QueryEnd::kBusy);
  EXPECT_EQ(messages().front(), gbk("请等待所有线程结束。"));
  ASSERT_TRUE(waitUntil([] { return !shop::runningWork(); }));
  // The stopped query's own message comes last, once its workers have ended.
  EXPECT_TRUE(text::contains(messages().back(), gbk("查询已停止："))) << text::utf8FromGbk(messages().back());
  EXPECT_LT(windowState().itemList().rowCount(), 480);
  expectIdleControls();

  // With the rule gone, the next query reads all 24 pages.
  server_.clearRules();
  EXPECT_EQ(shop::runQuery(shop.name, false).end, QueryEnd::kFinished);
  EXPECT_EQ(windowState().itemList().rowCount(), 480);
}

TEST_F(QueryTest, AListingPageThatKeepsFailingIsGivenUpAndTold) {
  const Shop& shop = shopNamed("鹭溪百货");
  // The exact path of page 3, so the rule and the retry count match only that page.
  const std::string lost = "/" + shop.slug + "/?search=y&pageNum=3";
  // Page 3 fails every time; page 5 is cut once, then comes whole.
  server_.addRule({PageKind::Listing, lost, -1, market::Failure::ServerError});
  server_.addRule({PageKind::Listing, "pageNum=5", 1, market::Failure::Cut});
  const auto outcome = shop::runQuery(shop.name, false);
  EXPECT_EQ(outcome.end, QueryEnd::kFinished);
  EXPECT_EQ(outcome.counts.givenUp, 1);
  // Every page count was known, so the message carries no unknown-category clause.
  EXPECT_EQ(outcome.counts.countUnknown, 0);
  // One lost page of 20 items is told as about 20 items missing.
  EXPECT_EQ(messages(), std::vector<std::string>{gbk("查询结束，有1页未能读取（缺少约20个宝贝），请稍后再查。")});
  // 480 − 20 = 460: only the lost page's items are missing, and the page cut once was read on its
  // retry.
  EXPECT_EQ(windowState().itemList().rowCount(), 460);
  std::size_t tries = 0;
  for (const auto& r : server_.requests()) tries += r.target == lost;
  EXPECT_EQ(tries, 3u);  // the first try and two more
  ASSERT_EQ(windowState().runLog().lineCount(), 1);
  EXPECT_EQ(windowState().runLog().lineIcon(0), model::LogIcon::Error);
  // The log line names the full address of the page that was given up.
  EXPECT_TRUE(text::contains(windowState().runLog().lineText(0), "http://" + server_.hostPort() + lost));
  expectIdleControls();
}

// A query stopped once the workers had taken every page of the shop (the plan read the first)
// used to leave stale crawl flags: the next query listed nothing and said "查询完毕。".
TEST_F(QueryTest, AStopThenAStartListsTheWholeShop) {
  const Shop& shop = shopNamed("江南布衣坊");
  // Three listing pages: the plan reads the first, and two workers take the other two.
  ASSERT_EQ(market::listingPageCount(shop.items.size()), 3);
  // A 300 ms delay on each answer keeps both workers busy when the stop lands.
  server_.setKnobs({.latencyMs = 300});
  windowState().setCaption(control::kShopNameBox, shop.name);
  ASSERT_TRUE(windowState().click(control::kItemOnlyQuery));
  // `busy == 2` means every remaining page is already taken, which is the moment the stop has to
  // hit.
  ASSERT_TRUE(waitUntil([] {
    const auto crawl = shop::currentCrawl();
    return crawl && crawl->counts().busy == 2;
  }));
  ASSERT_TRUE(windowState().click(control::kItemOnlyQuery));  // 暂停
  ASSERT_TRUE(waitUntil([] { return !shop::runningWork(); }));
  // An empty knob set drops the delay for the second query.
  server_.setKnobs({});
  messages_.clear();
  const auto outcome = shop::runQuery(shop.name, false);
  EXPECT_EQ(outcome.end, QueryEnd::kFinished);
  EXPECT_EQ(messages(), std::vector<std::string>{gbk("查询完毕。")});
  expectShopListed(shop);
  expectIdleControls();
}

// 暂停 used to be told as "查询完毕。", and rows that workers added after the crawl's refill were
// left without a link.
TEST_F(QueryTest, APausedQueryKeepsEveryRowWithItsLinkAndTellsHowMuchWasRead) {
  const Shop& shop = shopNamed("鹭溪百货");
  // A 100 ms delay lets the pause land partway through the 24 pages; 60 rows is three pages read.
  server_.setKnobs({.latencyMs = 100});
  windowState().setCaption(control::kShopNameBox, shop.name);
  ASSERT_TRUE(windowState().click(control::kItemOnlyQuery));
  ASSERT_TRUE(waitUntil([] { return windowState().itemList().rowCount() >= 60; }));
  ASSERT_TRUE(windowState().click(control::kItemOnlyQuery));  // 暂停
  ASSERT_TRUE(waitUntil([] { return !shop::runningWork(); }));
  const auto crawl = shop::currentCrawl();
  EXPECT_EQ(crawl->end(), QueryEnd::kStopped);
  const shop::Crawl::Counts counts = crawl->counts();
  EXPECT_EQ(counts.planned, 24);
  EXPECT_LT(counts.read, 24);
  const int rows = windowState().itemList().rowCount();
  // Rows equal pages read times page size, so each read page is listed whole and no page
  // half-listed.
  EXPECT_EQ(rows, counts.read * market::kListingPageSize);
  // The pause is told by `crawlStopMessage` from the same counts and row count, not as a finished
  // query.
  EXPECT_EQ(messages(), std::vector<std::string>{shop::crawlStopMessage(counts, rows)});
  const std::set<std::string> links = listedLinks();
  EXPECT_EQ(links.size(), static_cast<std::size_t>(rows));
  // No row may be listed without its link.
  EXPECT_EQ(links.count(""), 0u);
  expectIdleControls();
}

TEST_F(QueryTest, EachFailureIsToldAsWhatItIsAndKeepsWhatWasRead) {
  using market::Failure;
  using market::Rule;
  const Shop& flat = shopNamed("江南布衣坊");
  // The second flat category's path fragment; the rule fails only that category's pages.
  const std::string dresses = "category-" + flat.categories[1].id;  // 连衣裙, two pages
  ASSERT_EQ(market::listingPageCount(flat.categories[1].items.size()), 2);
  const std::string homeNotRead = "未能读取店铺首页，查询已结束，详见运行日志。";
  // About as many items missing as the pages read hold on average; none read, a full page.
  const std::string countUnknown = "查询结束，有1页未能读取（缺少约20个宝贝），另有1个分类的页数未知，请稍后再查。";
  const std::string kVerification = "verification";
  const struct {
    const char* what;
    const char* shop;
    bool byCategory;
    std::vector<Rule> rules;
    QueryEnd end;
    std::string message;  // UTF-8; empty: the block-page message; kVerification: the verification page's
    int minRows, maxRows;  // -1, -1: the item list stays as it was
  } cases[] = {
      {"search answer 500", "老街杂货铺", false, {{PageKind::ShopSearch, "", -1, Failure::ServerError}},
       QueryEnd::kSearchFailed, "淘宝网没有正常应答（错误状态 500），店铺搜索没有完成，请稍后再试。", -1, -1},
      {"search answer cut", "老街杂货铺", true, {{PageKind::ShopSearch, "", -1, Failure::Cut}},
       QueryEnd::kSearchFailed, "淘宝网没有正常应答（回复不完整），店铺搜索没有完成，请稍后再试。", -1, -1},
      {"search in a redirect loop", "老街杂货铺", false, {{PageKind::ShopSearch, "", -1, Failure::Loop}},
       QueryEnd::kSearchFailed, "淘宝网没有正常应答（重定向循环），店铺搜索没有完成，请稍后再试。", -1, -1},
      {"busy page for the search", "老街杂货铺", false, {{PageKind::ShopSearch, "", -1, Failure::Busy}},
       QueryEnd::kSearchFailed, "淘宝网繁忙，店铺搜索没有完成，请稍后再试。", -1, -1},
      {"login page for the search", "老街杂货铺", true, {{PageKind::ShopSearch, "", -1, Failure::Login}},
       QueryEnd::kSearchFailed, "淘宝网需要登录，店铺搜索没有完成，请稍后再试。", -1, -1},
      {"search answer blocked", "老街杂货铺", false, {{PageKind::ShopSearch, "", -1, Failure::Block}},
       QueryEnd::kBlocked, "", -1, -1},
      {"search answer asks for verification", "老街杂货铺", false,
       {{PageKind::ShopSearch, "", -1, Failure::Verification}}, QueryEnd::kBlocked, kVerification, -1, -1},
      {"home page 500", "江南布衣坊", true, {{PageKind::ShopHome, "", -1, Failure::ServerError}},
       QueryEnd::kHomeNotRead, homeNotRead, 0, 0},
      {"home page reset", "江南布衣坊", true, {{PageKind::ShopHome, "", -1, Failure::Close}},
       QueryEnd::kHomeNotRead, homeNotRead, 0, 0},
      // A damaged or not-answering home page is never a shop without categories.
      {"home page busy", "江南布衣坊", true, {{PageKind::ShopHome, "", -1, Failure::Busy}},
       QueryEnd::kHomeNotRead, homeNotRead, 0, 0},
      {"home page cut before its end", "江南布衣坊", true, {{PageKind::ShopHome, "", -1, Failure::Unfinished}},
       QueryEnd::kHomeNotRead, homeNotRead, 0, 0},
      {"home page with a NUL", "江南布衣坊", true, {{PageKind::ShopHome, "", -1, Failure::Nul}},
       QueryEnd::kHomeNotRead, homeNotRead, 0, 0},
      {"home page asks for verification", "江南布衣坊", true, {{PageKind::ShopHome, "", -1, Failure::Verification}},
       QueryEnd::kBlocked, kVerification, 0, 0},
      {"search answer cut before its end, no shop", "没有这家店", false,
       {{PageKind::ShopSearch, "", -1, Failure::Unfinished}}, QueryEnd::kSearchFailed,
       "淘宝网没有正常应答（页面不完整），店铺搜索没有完成，请稍后再试。", -1, -1},
      {"blocked shop by 不分类查", "海风数码专营", false, {}, QueryEnd::kBlocked, "", 0, 0},
      {"block page on page 3", "鹭溪百货", false, {{PageKind::Listing, "pageNum=3", -1, Failure::Block}},
       QueryEnd::kBlocked, "", 20, 460},
      {"verification page on page 3", "鹭溪百货", false,
       {{PageKind::Listing, "pageNum=3", -1, Failure::Verification}}, QueryEnd::kBlocked, kVerification, 20, 460},
      {"verification page on the plan's first fetch", "鹭溪百货", false,
       {{PageKind::Listing, "", 3, Failure::Verification}}, QueryEnd::kBlocked, kVerification, 0, 0},
      {"busy page on page 7", "鹭溪百货", false, {{PageKind::Listing, "pageNum=7", -1, Failure::Busy}},
       QueryEnd::kFinished, "查询结束，有1页未能读取（缺少约20个宝贝），请稍后再查。", 460, 460},
      {"busy page on the plan's first fetch", "鹭溪百货", false, {{PageKind::Listing, "", 3, Failure::Busy}},
       QueryEnd::kFinished, countUnknown, 0, 0},
      {"plan's first fetch given up", "鹭溪百货", false, {{PageKind::Listing, "", 3, Failure::ServerError}},
       QueryEnd::kFinished, countUnknown, 0, 0},
      {"a category's first page given up", "江南布衣坊", true, {{PageKind::Listing, dresses, -1, Failure::ServerError}},
       QueryEnd::kFinished, "查询结束，有1页未能读取（缺少约7个宝贝），另有1个分类的页数未知，请稍后再查。", 1, 44},
  };
  // Each case starts from no rules, no recorded requests, no messages and an empty run log. The
  // item list is kept, so the -1 bounds can compare against the rows before the query.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.clearRules();
    for (const Rule& r : c.rules) server_.addRule(r);
    server_.clearRequests();
    messages_.clear();
    windowState().runLog().clear();
    const int rowsBefore = windowState().itemList().rowCount();
    const auto outcome = shop::runQuery(gbk(c.shop), c.byCategory);
    EXPECT_EQ(outcome.end, c.end);
    const bool verification = c.message == kVerification;
    // An empty expected message stands for the block page's text and `kVerification` for the
    // verification page's; both come from `refusalMessage`. Any other case converts its UTF-8 text
    // to GBK.
    EXPECT_EQ(messages(), std::vector<std::string>{c.message.empty() || verification
                                                       ? web::marketplace::refusalMessage(verification)
                                                       : gbk(c.message)});
    const int rows = windowState().itemList().rowCount();
    // Bounds of -1 mean the query must leave the row count exactly as it was.
    EXPECT_GE(rows, c.minRows < 0 ? rowsBefore : c.minRows);
    EXPECT_LE(rows, c.maxRows < 0 ? rowsBefore : c.maxRows);
    const int logLines = windowState().runLog().lineCount();
    // Every failing case writes at least one run-log line.
    EXPECT_GE(logLines, 1);
    if (c.end == QueryEnd::kBlocked && logLines > 0) {
      // The run log names which page stopped the query.
      EXPECT_EQ(windowState().runLog().lineText(logLines - 1),
                gbk(verification ? "查询已停止：淘宝网需要验证。" : "查询已停止：淘宝网拒绝访问。"));
    }
    // The block page is a refusal: never asked again.
    const auto requests = server_.requests();
    for (const auto& r : requests) {
      // Only requests answered with the block page are checked: each such target must appear once.
      if (r.failure != Failure::Block) continue;
      EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [&](const auto& o) { return o.target == r.target; }), 1)
          << r.target;
    }
    expectIdleControls();
  }
}

TEST_F(QueryTest, AnUnreachableMarketplaceIsNotToldAsNoShop) {
  // With the server stopped, the search cannot connect, and that must end as a failed search, not
  // as a shop not found.
  server_.stop();
  const auto outcome = shop::runQuery(gbk("老街杂货铺"), false);
  EXPECT_EQ(outcome.end, QueryEnd::kSearchFailed);
  EXPECT_EQ(messages(), std::vector<std::string>{gbk("无法连接到淘宝网，店铺搜索没有完成，请检查网络后再试。")});
  EXPECT_EQ(windowState().runLog().lineCount(), 1);
  expectIdleControls();
}

TEST_F(QueryTest, AnAnswerOfNothingButTheKeeperLabelAndItsLinkFindsTheShop) {
  const Shop& shop = shopNamed("老街杂货铺");
  // The `Bare` answer holds little more than the keeper label and its link, which is still enough
  // to find the shop.
  server_.addRule({PageKind::ShopSearch, "", -1, market::Failure::Bare});
  EXPECT_EQ(shop::runQuery(shop.name, false).end, QueryEnd::kFinished);
  expectShopListed(shop);
}

TEST_F(QueryTest, AShopNameIsSearchedWithoutTheSpacesAroundIt) {
  const Shop& shop = shopNamed("老街杂货铺");
  // Leading and trailing ASCII spaces, a tab, CR LF and the GBK full-width space are all trimmed
  // before the search.
  for (const std::string& name : {" " + shop.name + "  ", "\t" + shop.name + "\r\n", gbk("　") + shop.name + gbk("　 ")}) {
    server_.clearRequests();
    messages_.clear();
    EXPECT_EQ(shop::runQuery(name, false).end, QueryEnd::kFinished);
    // The first request is the search for the trimmed name.
    EXPECT_EQ(server_.requests().front().target, "/browse/shop_search.htm?q=" + shop::encodeShopName(shop.name));
    expectShopListed(shop);
  }
}

TEST_F(QueryTest, CategoriesPastThePageCapAreLeftOutAndTold) {
  // A home page of more categories than one crawl plans pages, flat ones and a group.
  std::string home;
  // One flat category per plannable page, then a group with one sub-category beyond them.
  for (int i = 0; i < shop::kMaxPlannedPages; ++i)
    home += "<li class=\"cat\"><a href=\"http://h/c-" + std::to_string(i) + ".htm\">C</a></li>";
  home += "<li class=\"cat expand\"><h4 class=\"cat-hd\"><a href=\"http://h/g\">G</a></h4>"
          "<ul class=\"cat-bd\"><li><a href=\"http://h/s1\">S1</a></li></ul></li>";
  shop::Crawl crawl;
  // The return is one past the cap, while `planned` stops at `kMaxPlannedPages` with `capped` set
  // and the cap told in the run log.
  EXPECT_EQ(shop::readCategories(crawl, home), shop::kMaxPlannedPages + 1);
  EXPECT_EQ(crawl.counts().planned, shop::kMaxPlannedPages);
  EXPECT_TRUE(crawl.counts().capped);
  const std::string told = gbk("店铺的宝贝列表页超过5000页，只读取前5000页。");
  ASSERT_EQ(windowState().runLog().lineCount(), 1);
  EXPECT_TRUE(text::contains(windowState().runLog().lineText(0), told));
  // The tree belongs to the shared window state, so it is cleared for later tests.
  windowState().categoryTree().clear();
}

// The command line redraws its progress and ends its wait on the crawl's watcher alone: every
// change it shows must raise it.
TEST(CrawlWatcher, HearsEveryChangeTheProgressShows) {
  // The test keeps one reference and the crawl holds another until `setWatcher(nullptr)`.
  const auto watcher = std::make_shared<web::WakeSignal>();
  shop::Crawl crawl;
  crawl.setWatcher(watcher);
  const shop::PageRecord first{"c", {}, "http://h/list?search=y", {}};
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"a page planned", [&] { crawl.plan(first); }},
      {"further pages planned", [&] { crawl.planFurtherPages(first, 3); }},
      {"a page read", [&] {
         ASSERT_TRUE(crawl.take());
         crawl.workerEnded(shop::Crawl::PageFate::kRead, true);
       }},
      {"a page given up", [&] {
         ASSERT_TRUE(crawl.take());
         crawl.workerEnded(shop::Crawl::PageFate::kGivenUp, false);
       }},
      {"a page not handed out", [&] {
         ASSERT_TRUE(crawl.take());
         crawl.untake();
       }},
      {"the plan's fetch given up", [&] { crawl.planFetchGivenUp(); }},
      {"a stop", [&] { crawl.stop(); }},
      {"the end", [&] { crawl.finish(shop::QueryEnd::kStopped); }},
  };
  // Each step starts from a cleared watcher; `wait(0)` returns at once, true only if the step
  // raised it.
  for (const auto& [what, step] : steps) {
    watcher->clear();
    step();
    EXPECT_TRUE(watcher->wait(0)) << what;
  }
  crawl.setWatcher(nullptr);
  // A use count of 1 shows the crawl dropped its reference.
  EXPECT_EQ(watcher.use_count(), 1) << "the crawl let go of its watcher";
  watcher->clear();
  crawl.stop();
  // Once detached, a stop no longer raises the watcher.
  EXPECT_FALSE(watcher->wait(0));
}

}  // namespace
