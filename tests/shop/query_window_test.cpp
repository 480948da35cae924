// The queries in the real window on Qt's offscreen platform: buttons clicked, the tree clicked,
// messages as the user gets them, and the export started from a crawled list.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "export/export_run.h"
#include "export/field_rules.h"
#include "export/link_adding.h"
#include "gui/category_window.h"
#include "gui/category_window.h"
#include "gui/main_window.h"
#include "gui/main_window.h"
#include "gui/qt_seams.h"
#include "gui/qt_seams.h"
#include "gui/qt_text.h"
#include "gui/qt_text.h"
#include "history/history.h"
#include "history/recorder.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "model/item_store.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "shop/crawl.h"
#include "shop/query_controls.h"
#include "shop/shop_page_parsers.h"
#include "support/export_file.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/cookie_store.h"
#include "web/marketplace.h"

namespace {

namespace fs = std::filesystem;
using namespace luxi;
using market::HomeLayout;
using market::Shop;
using model::ItemList;
using model::windowState;
using text::gbk;
namespace control = model::control;

bool waitFor(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 60000);  // a bound against hangs, not a speed check
}

class ShopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("luxi-shopwin-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    web::useCookieFile(dir_ / "cookies.txt");
    ASSERT_GT(server_.start(0), 0);
    web::marketplace::useStandIn(server_.hostPort());
    exporting::setUpFieldRules();
    exporting::registerExportCommands();
    shop::registerQueryCommands();
    shop::Crawl::setDefaultPolicy({.retries = 2, .pauses = {.firstMs = 20}});
    gui::installQtSeams();
    runtime::setMessageHandler([this](const std::string& text, const std::string&) {
      std::lock_guard lock(mutex_);
      messages_.push_back(text::utf8FromGbk(text));
    });
    runtime::setSaveFileChooser([this](const std::string&, const std::string&) { return (dir_ / "shop.csv").string(); });
    window_ = std::make_unique<gui::MainWindow>(windowState());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() override {
    if (exporting::exportReport().running) exporting::stopExport();
    waitFor([] { return !shop::runningWork() && !exporting::exportReport().running; });
    window_.reset();
    runtime::setUiThreadRunner({});
    runtime::setMessageHandler({});
    runtime::setSaveFileChooser({});
    runtime::setQuestionHandler({});
    server_.stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  template <typename W = QWidget>
  W* find(std::string_view name) const {
    const QString objectName = gui::fromUtf8(name);
    if (W* w = window_->findChild<W*>(objectName)) return w;
    return window_->categoryWindow()->findChild<W*>(objectName);
  }
  void click(std::string_view name) const {
    QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
    window_->flush();
  }
  void typeShopName(const std::string& gbkName) const {
    // Typed through an input method, as Chinese is typed.
    auto* box = find<QLineEdit>(control::kShopNameBox);
    box->setFocus();
    box->selectAll();
    QInputMethodEvent typed;
    typed.setCommitString(gui::fromGbk(gbkName));
    QApplication::sendEvent(box, &typed);
  }
  // Clicks the query button and waits for the end of the query.
  void query(const Shop& shop, bool byCategory) {
    typeShopName(shop.name);
    click(byCategory ? control::kCategoryQuery : control::kItemOnlyQuery);
    ASSERT_TRUE(waitFor([] { return !shop::runningWork(); }));
    window_->flush();
  }
  int shownRows() const { return find<QTreeView>(control::kItemList)->model()->rowCount(); }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> links() const {
    std::vector<std::string> out;
    const ItemList& list = windowState().itemList();
    for (int r = 0; r < list.rowCount(); ++r) out.push_back(list.text(r, ItemList::kLink));
    return out;
  }

  market::Server server_;
  fs::path dir_;
  std::unique_ptr<gui::MainWindow> window_;
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

TEST_F(ShopWindow, EveryDemoShopByBothButtons) {
  for (const Shop& shop : market::catalogue().shops) {
    for (const bool byCategory : {false, true}) {
      SCOPED_TRACE(text::utf8FromGbk(shop.name) + (byCategory ? " by category" : " item only"));
      {
        std::lock_guard lock(mutex_);
        messages_.clear();
      }
      query(shop, byCategory);
      auto* tree = find<QTreeWidget>(control::kCategoryTree);
      if (shop.layout == HomeLayout::Blocked) {
        // Its listing pages are block pages too: never tried again, told as the home page is.
        EXPECT_EQ(messages(), std::vector<std::string>{text::utf8FromGbk(web::marketplace::blockMessage())});
        EXPECT_EQ(shownRows(), 0);
        if (byCategory) {
          EXPECT_EQ(tree->topLevelItemCount(), 0);
        }
      } else {
        EXPECT_EQ(messages(), std::vector<std::string>{"查询完毕。"});
        EXPECT_EQ(shownRows(), static_cast<int>(shop.items.size()));
        EXPECT_EQ(find<QLabel>(control::kCountLabel)->text(),
                  QStringLiteral("共:%1条").arg(shop.items.size()));
        ASSERT_GT(tree->topLevelItemCount(), 0);
        EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
        if (!byCategory || shop.layout == HomeLayout::None) {
          EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("全部分类>>"));
        }
      }
      EXPECT_EQ(window_->categoryWindow()->isVisible(), byCategory && shop.layout != HomeLayout::Blocked);
      EXPECT_EQ(find<QPushButton>(control::kItemOnlyQuery)->text(), QStringLiteral("不分类查"));
      EXPECT_EQ(find<QPushButton>(control::kCategoryQuery)->text(), QStringLiteral("分类查"));
      EXPECT_TRUE(find<QPushButton>(control::kDownload)->isEnabled());
      EXPECT_FALSE(find<QLabel>(control::kQueryLabel)->isVisible());
    }
  }
}

TEST_F(ShopWindow, EachNodeListsItsOwnItemsReadableAndTheSellersEditsStay) {
  const Shop* shop = nullptr;
  for (const Shop& s : market::catalogue().shops)
    if (s.name == gbk("杭城潮流馆")) shop = &s;
  ASSERT_TRUE(shop);
  exporting::registerLinkCommands();
  query(*shop, true);
  auto* tree = find<QTreeWidget>(control::kCategoryTree);
  // No heading on its home page: a top node of its own lists every item, titles as the seller
  // reads them ("<包邮> ...", not "&lt;包邮&gt; ...").
  ASSERT_EQ(tree->topLevelItemCount(), 4);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("全部分类>>"));
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
  ASSERT_EQ(shownRows(), 80);
  const ItemList& list = windowState().itemList();
  for (int r = 0; r < list.rowCount(); ++r) {
    const market::Item* item = market::catalogue().item(text::split(list.text(r, ItemList::kLink), "id=").back());
    ASSERT_TRUE(item);
    EXPECT_EQ(list.text(r, ItemList::kTitle), item->readTitle);
  }
  const auto addresses = [&](const std::vector<std::size_t>& items) {
    std::set<std::string> out;
    for (std::size_t i : items) out.insert(market::itemAddress(market::catalogue().items[i], server_.hostPort()));
    return out;
  };
  const auto listed = [&] {
    const std::vector<std::string> l = links();
    return std::set<std::string>(l.begin(), l.end());
  };
  const auto clickNode = [&](QTreeWidgetItem* node) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    window_->flush();
  };
  // 女装, then the 其他 of 女装 and of 男装: each its own group's items.
  clickNode(tree->topLevelItem(1));
  EXPECT_EQ(listed(), addresses(*market::catalogue().categoryItems(*shop, shop->groups[0].id)));
  for (int g : {0, 1}) {
    QTreeWidgetItem* other = tree->topLevelItem(1 + g)->child(2);
    ASSERT_EQ(other->text(0), QStringLiteral("其他"));
    clickNode(other);
    EXPECT_EQ(listed(), addresses(shop->groups[static_cast<std::size_t>(g)].subcategories[2].items));
    EXPECT_EQ(find<QLabel>(control::kCountLabel)->text(),
              QStringLiteral("共:%1条").arg(shop->groups[static_cast<std::size_t>(g)].subcategories[2].items.size()));
  }

  // The seller's edits: two rows removed under the top node, an item of another shop added by
  // link; clicks in the tree keep both.
  clickNode(tree->topLevelItem(0));
  windowState().itemList().setSelected(0, true);
  windowState().itemList().setSelected(5, true);
  const std::set<std::string> removed{list.text(0, ItemList::kLink), list.text(5, ItemList::kLink)};
  click(control::kRemoveSelected);
  const market::Item& added = market::catalogue().items.front();
  ASSERT_NE(added.shop, static_cast<std::size_t>(shop - market::catalogue().shops.data()));
  const std::size_t told = messages().size();
  windowState().setCaption(control::kLinksBox, added.id);
  click(control::kAddLinks);
  ASSERT_TRUE(waitFor([&] { return windowState().itemList().rowCount() == 79; }));
  // Links that name no item add nothing, and a message says how many; the link added above
  // brought none (its worker was done long before these pages are given up). The message is left
  // to the user: the worker does not wait for its box.
  ASSERT_FALSE(market::catalogue().item("99999999999") || market::catalogue().item("10000000000"));
  std::vector<std::string> posted;
  runtime::setMessagePoster([&](const std::string& text, const std::string&) {
    std::lock_guard lock(mutex_);
    posted.push_back(text::utf8FromGbk(text));
  });
  windowState().setCaption(control::kLinksBox, "99999999999\n10000000000");
  click(control::kAddLinks);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex_);
    return !posted.empty();
  }));
  runtime::setMessagePoster({});
  EXPECT_EQ(posted, std::vector<std::string>{"2个链接未能添加，详见运行日志。"});
  EXPECT_EQ(messages().size(), told);
  EXPECT_EQ(windowState().itemList().rowCount(), 79);
  std::set<std::string> want = addresses(shop->items);
  for (const std::string& link : removed) want.erase(link);
  want.insert(market::itemAddress(added, server_.hostPort()));
  clickNode(tree->topLevelItem(2));
  clickNode(tree->topLevelItem(0));
  EXPECT_EQ(listed(), want);
  EXPECT_EQ(list.text(list.rowCount() - 1, ItemList::kTitle), added.readTitle);
}

TEST_F(ShopWindow, AStartRightAfterAStopIsRefusedUntilTheWorkersEndThenListsTheWholeShop) {
  const Shop& shop = market::catalogue().shops.back();  // the 480-item shop
  ASSERT_EQ(shop.items.size(), 480u);
  // Page 2 holds its worker past the stop, however slow the machine; the stopped crawl does not try
  // it again.
  server_.setKnobs({.latencyMs = 100, .hangMs = 3000});
  server_.addRule({market::PageKind::Listing, "pageNum=2", 1, market::Failure::Hang});
  typeShopName(shop.name);
  click(control::kItemOnlyQuery);  // returns at once: the query runs on a thread of its own
  EXPECT_EQ(find<QPushButton>(control::kItemOnlyQuery)->text(), QStringLiteral("暂停"));
  EXPECT_FALSE(find<QPushButton>(control::kCategoryQuery)->isEnabled());
  EXPECT_FALSE(find<QPushButton>(control::kDownload)->isEnabled());
  // The clicks come from a timer of their own, as the user's do.
  bool clickedDuringCrawl = false;
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (clickedDuringCrawl || server_.count(market::PageKind::Listing) < 3) return;
    {
      // Stop, then start again at once. The stopped crawl's end steps refill the list under the list
      // lock, held here until both clicks are in: however slow the machine, the start comes while
      // the crawl still ends (its end no longer waits for the UI thread).
      std::lock_guard hold(model::itemStore().lock);
      auto* button = find<QAbstractButton>(control::kItemOnlyQuery);
      QTest::mouseClick(button, Qt::LeftButton);
      QTest::mouseClick(button, Qt::LeftButton);
    }
    window_->flush();
    clickedDuringCrawl = true;
  });
  clicker.start(10);
  ASSERT_TRUE(waitFor([&] { return clickedDuringCrawl && !shop::runningWork(); }));
  clicker.stop();
  window_->flush();
  auto said = messages();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "请等待所有线程结束。");
  EXPECT_EQ(said[1].rfind("查询已停止：已读取", 0), 0u) << said[1];
  EXPECT_LT(shownRows(), 480);
  EXPECT_EQ(find<QPushButton>(control::kItemOnlyQuery)->text(), QStringLiteral("不分类查"));

  // Once the stopped crawl's workers have ended, a start lists every item.
  server_.clearRules();
  server_.setKnobs({});
  query(shop, false);
  EXPECT_EQ(messages().back(), "查询完毕。");
  EXPECT_EQ(shownRows(), 480);
}

TEST_F(ShopWindow, AnExportOfACrawledListKeepsItsRowsWhileTheTreeIsClicked) {
  const Shop* shop = nullptr;
  for (const Shop& s : market::catalogue().shops)
    if (s.layout == HomeLayout::Flat && s.items.size() < 20) shop = &s;
  ASSERT_TRUE(shop);
  query(*shop, true);
  const std::vector<std::string> crawled = links();
  ASSERT_EQ(crawled.size(), shop->items.size());

  server_.setKnobs({.latencyMs = 100});
  click(control::kDownload);
  ASSERT_TRUE(exporting::exportReport().running);
  // A click on another category while the workers address rows by position: the rows stay.
  auto* tree = find<QTreeWidget>(control::kCategoryTree);
  const int last = tree->topLevelItemCount() - 1;
  // The tree view is rebuilt from the state after each change, so its items are looked up anew.
  const auto clickNode = [&](int i) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(i)).center());
    window_->flush();
  };
  clickNode(last);
  EXPECT_EQ(tree->currentItem()->text(0), tree->topLevelItem(last)->text(0));
  EXPECT_EQ(windowState().categoryTree().selection().position, last);
  EXPECT_EQ(links(), crawled);

  ASSERT_TRUE(waitFor([] { return !exporting::exportReport().running; }));
  EXPECT_TRUE(exporting::exportReport().completed);
  std::ifstream in(dir_ / "shop.csv", std::ios::binary);
  const auto file = test_support::readExportFile({std::istreambuf_iterator<char>(in), {}});
  EXPECT_EQ(file.lines.size(), crawled.size());
  EXPECT_TRUE(messages().back().rfind("下载完毕", 0) == 0) << messages().back();  // maybe with items without pictures

  // With the export over, the tree filters again.
  clickNode(0);
  clickNode(last);
  EXPECT_LT(windowState().itemList().rowCount(), static_cast<int>(crawled.size()));

  // A query waits for the workers of a stopped export too: a crawl empties the list. The file
  // holds the finished export, so the start asks whether to replace it: 是.
  runtime::setQuestionHandler([](const std::string&, const std::string&) { return true; });
  clickNode(0);
  // Item pages that hang keep the stopped export's workers busy, however slow the machine.
  server_.setKnobs({.hangShare = 1, .hangMs = 3000});
  click(control::kDownload);
  click(control::kDownload);  // stop while the workers are busy
  ASSERT_TRUE(exporting::exportReport().running);
  const std::vector<std::string> rows = links();
  click(control::kItemOnlyQuery);
  EXPECT_EQ(messages().back(), "请等待所有线程结束。");
  EXPECT_EQ(links(), rows);
}

TEST_F(ShopWindow, TheQueryLabelAnimatesUntilTheTreeIsClickedOrTheQueryStops) {
  const Shop& shop = market::catalogue().shops.back();  // the 480-item shop
  server_.setKnobs({.latencyMs = 100});
  typeShopName(shop.name);
  windowState().setCaption(control::kQueryLabel, gbk("正在查询"));  // as a fresh window shows it
  auto* label = find<QLabel>(control::kQueryLabel);
  auto* timer = window_->findChild<QTimer*>(gui::fromUtf8(control::kQueryTimer));
  auto* tree = find<QTreeWidget>(control::kCategoryTree);
  // The crawl's waits run nested in the event loop, so the window is watched from a timer of its
  // own, as the user sees it.
  QStringList seen;
  bool labelHiddenByTheTree = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (seen.isEmpty() || seen.back() != label->text()) seen << label->text();
    if (labelHiddenByTheTree || label->text() != QStringLiteral("正在查询..") || tree->topLevelItemCount() == 0)
      return;
    // The left button released over the tree hides the label; the crawl goes on until stopped.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)).center());
    window_->flush();
    labelHiddenByTheTree = !label->isVisible() && shop::runningWork() && timer->isActive();
    click(control::kCategoryQuery);  // stop
    EXPECT_EQ(find<QPushButton>(control::kCategoryQuery)->text(), QStringLiteral("分类查"));
  });
  watcher.start(20);

  click(control::kCategoryQuery);
  EXPECT_TRUE(label->isVisible());
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 500);
  EXPECT_FALSE(find<QPushButton>(control::kItemOnlyQuery)->isEnabled());
  ASSERT_TRUE(waitFor([&] { return labelHiddenByTheTree && !shop::runningWork(); }));
  watcher.stop();
  window_->flush();
  EXPECT_TRUE(seen.contains(QStringLiteral("正在查询.")));
  EXPECT_FALSE(timer->isActive());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("查询已停止：已读取", 0), 0u) << messages()[0];
  EXPECT_LT(windowState().itemList().rowCount(), 480);
}

}  // namespace

// The history records a crawl from its own request and address: a name typed while the crawl runs
// belongs to the next query, and a name typed with spaces around it is the same shop as without.
TEST_F(ShopWindow, TheHistoryRecordsEachCrawlUnderItsOwnTrimmedNameWhateverIsTypedMeanwhile) {
  history::startRecorder(dir_ / "history.sqlite", {});
  const Shop& small = market::catalogue().shops[2];   // 杭城潮流馆二店, 12 items
  const Shop& large = market::catalogue().shops.back();  // 480 items
  const std::string other = gbk("杭城潮流馆");
  ASSERT_NE(small.name, other);

  typeShopName(gbk("  ") + small.name + gbk("　"));  // an ASCII and a full-width space
  click(control::kItemOnlyQuery);
  ASSERT_TRUE(waitFor([] { return !shop::runningWork(); }));
  query(small, false);

  // Another name is typed while the large shop's pages are read, from the event loop as the user
  // types.
  server_.setKnobs({.latencyMs = 20});
  typeShopName(large.name);
  click(control::kItemOnlyQuery);
  bool typed = false;
  QTimer typist;
  QObject::connect(&typist, &QTimer::timeout, [&] {
    if (typed || server_.count(market::PageKind::Listing) < 3) return;
    typeShopName(other);
    typed = true;
  });
  typist.start(5);
  ASSERT_TRUE(waitFor([&] { return typed && !shop::runningWork(); }));
  typist.stop();
  ASSERT_EQ(windowState().itemList().rowCount(), 480);

  history::recorder()->flush();
  history::History h(dir_ / "history.sqlite");
  std::map<std::string, int> items;
  for (const history::ShopSummary& s : h.shops()) items[text::utf8FromGbk(s.shop.name)] += s.items;
  EXPECT_EQ(items, (std::map<std::string, int>{{text::utf8FromGbk(small.name), 12},
                                               {text::utf8FromGbk(large.name), 480}}));
}

// The UI thread only draws and answers: its event loop never runs nested while a crawl reads its
// pages, ends and refills the list.
TEST_F(ShopWindow, TheUiThreadsLoopStaysAtDepthOneThroughACrawl) {
  const Shop& shop = market::catalogue().shops.back();  // 480 items, 24 pages
  server_.setKnobs({.latencyMs = 10});
  typeShopName(shop.name);
  QEventLoop loop;  // the program's own loop: depth 1
  int deepest = 0;
  bool clicked = false;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    deepest = std::max(deepest, QThread::currentThread()->loopLevel());
    if (clicked && !shop::runningWork()) loop.quit();
  });
  QTimer::singleShot(0, [&] {
    click(control::kItemOnlyQuery);
    clicked = true;
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a bound against hangs, not a speed check
  probe.start(1);
  loop.exec();
  probe.stop();
  EXPECT_FALSE(shop::runningWork());
  EXPECT_EQ(deepest, 1);
  window_->flush();
  EXPECT_EQ(shownRows(), 480);
  EXPECT_EQ(messages().back(), "查询完毕。");
}

// 保存日志's box, opened while the crawl runs and left open, does not hold the crawl up: the crawl
// reads every page and ends, and its closing message comes as a box of its own.
TEST_F(ShopWindow, AMessageBoxLeftOpenDuringACrawlDoesNotHoldItUp) {
  gui::installQtSeams();  // the real message boxes this time
  model::setLastExportFile((dir_ / "shop.csv").string());  // the log is saved beside it
  windowState().runLog().addLine(model::LogIcon::Success, gbk("一行日志"));
  const Shop& shop = market::catalogue().shops.back();  // 480 items, 24 pages
  server_.setKnobs({.latencyMs = 10});
  const auto openBox = [](const QString& start) -> QMessageBox* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().startsWith(start))
        return box;
    return nullptr;
  };

  typeShopName(shop.name);
  click(control::kItemOnlyQuery);
  bool opened = false, endedWhileOpen = false;
  QElapsedTimer sinceOpened;
  // Looks while the box is open (its own loop runs the timers); closes it once the crawl has ended,
  // or after a bound against hangs.
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (sinceOpened.isValid() && sinceOpened.elapsed() > 30000)
      if (QMessageBox* end = openBox(QStringLiteral("查询"))) end->accept();
    QMessageBox* box = openBox(QStringLiteral("日志已保存为"));
    if (!box) return;
    if (!shop::runningWork()) endedWhileOpen = true;
    if (endedWhileOpen || sinceOpened.elapsed() > 30000) box->accept();
  });
  QTimer opener;
  QObject::connect(&opener, &QTimer::timeout, [&] {
    if (opened || server_.count(market::PageKind::Listing) < 3) return;
    opened = true;
    sinceOpened.start();
    click(control::kSaveLog);  // returns when the box is closed
  });
  watcher.start(10);
  opener.start(5);
  ASSERT_TRUE(waitFor([&] { return opened && !shop::runningWork() && !openBox(QStringLiteral("日志已保存为")); }));
  opener.stop();
  watcher.stop();
  EXPECT_TRUE(endedWhileOpen);
  window_->flush();
  EXPECT_EQ(shownRows(), 480);
  ASSERT_TRUE(waitFor([&] { return openBox(QStringLiteral("查询完毕。")) != nullptr; }));
  openBox(QStringLiteral("查询完毕。"))->accept();
}

namespace {

// 只看新宝贝 with a shop history of the test's own: the box sits in the free space before 全选,
// lists only the items never exported, counts what it lists, and its choice outlives the window.
TEST_F(ShopWindow, TheNewItemsBoxListsOnlyItemsNeverExportedAndIsRemembered) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, gui::fromUtf8((dir_ / "config").string()));
  const Shop& shop = market::catalogue().shops[2];  // 杭城潮流馆二店, 12 items
  ASSERT_EQ(shop.items.size(), 12u);
  std::set<std::string> exported;
  {
    history::History h(dir_ / "history.sqlite");
    for (int i : {0, 4, 7}) {
      const market::Item& item = market::catalogue().items[shop.items[i]];
      exported.insert(item.id);
      ASSERT_TRUE(h.recordExported({{{item.id, item.title, item.price}, "earlier.csv"}}, 1));
    }
  }
  history::startRecorder(dir_ / "history.sqlite", {});

  auto* box = find<QCheckBox>(control::kNewOnly);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("只看新宝贝"));
  EXPECT_FALSE(box->isChecked());
  const QRect count = find<QLabel>(control::kCountLabel)->geometry();
  const QRect selectAll = find<QPushButton>(control::kSelectAll)->geometry();
  // Both keep their designed places (15,405 and 192,399 on the tab) and sizes.
  EXPECT_EQ(count.size(), QSize(74, 24));
  EXPECT_EQ(selectAll.size(), QSize(40, 30));
  EXPECT_EQ(selectAll.topLeft() - count.topLeft(), QPoint(192 - 15, 399 - 405));
  EXPECT_GE(box->geometry().left(), count.right() + 1);
  EXPECT_LE(box->geometry().right(), selectAll.left() - 1);

  query(shop, false);
  EXPECT_EQ(shownRows(), 12);
  const QPoint onTheBox(8, box->height() / 2);
  QTest::mouseClick(box, Qt::LeftButton, {}, onTheBox);
  window_->flush();
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(shownRows(), 9);
  EXPECT_EQ(find<QLabel>(control::kCountLabel)->text(), QStringLiteral("共:9条"));
  for (const std::string& link : links()) EXPECT_EQ(exported.count(text::itemIdOf(link)), 0u) << link;

  // The query recorded what it listed; a new window starts with the box as it was left.
  history::recorder()->flush();
  EXPECT_EQ(history::History(dir_ / "history.sqlite").shopItems(shop.name).size(), 12u);
  window_ = std::make_unique<gui::MainWindow>(windowState());
  window_->show();
  EXPECT_TRUE(find<QCheckBox>(control::kNewOnly)->isChecked());
  QTest::mouseClick(find<QCheckBox>(control::kNewOnly), Qt::LeftButton, {}, onTheBox);
  window_->flush();
  EXPECT_EQ(shownRows(), 12);
  EXPECT_EQ(find<QLabel>(control::kCountLabel)->text(), QStringLiteral("共:12条"));
}

}  // namespace

namespace {

// 共:N条 is the item list's row count after every kind of change: rows pouring in during a query,
// the query's end, 移除选中, 添加链接, the filter, 移除所有.
TEST_F(ShopWindow, TheCountLabelFollowsTheListAfterEveryKindOfChange) {
  exporting::registerLinkCommands();
  const Shop& small = market::catalogue().shops[2];  // 杭城潮流馆二店, 12 items
  const Shop& large = market::catalogue().shops.back();  // 480 items on 24 pages
  const Shop& other = market::catalogue().shops[0];
  const auto count = [&] {
    window_->flush();
    return find<QLabel>(control::kCountLabel)->text();
  };

  // While rows pour in: never 0 over rows, never more than the listing holds.
  server_.setKnobs({.latencyMs = 10});
  typeShopName(large.name);
  click(control::kItemOnlyQuery);
  int midway = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const QString text = count();
    const int rows = shownRows();
    if (!shop::runningWork() || rows == 0) return;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^共:(\\d+)条$")).match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);
    EXPECT_LE(m.captured(1).toInt(), 480);
    ++midway;
  });
  sampler.start(5);
  ASSERT_TRUE(waitFor([] { return !shop::runningWork(); }));
  sampler.stop();
  EXPECT_GT(midway, 0);
  server_.setKnobs({});

  const auto idOf = [](const Shop& shop, std::size_t i) { return market::catalogue().items[shop.items[i]].id; };
  struct Step {
    const char* what;
    std::function<void()> change;
    int rows;
  } steps[] = {
      {"the query's end", [&] { query(small, false); }, 12},
      {"移除选中 of 3",
       [&] {
         for (int row : {0, 4, 7}) windowState().itemList().setSelected(row, true);
         click(control::kRemoveSelected);
         window_->grab().save(QStringLiteral("/tmp/luxi-count-after-remove-selected.png"));
       },
       9},
      {"添加链接 of 2",
       [&] {
         windowState().setCaption(control::kLinksBox, idOf(other, 0) + "\n" + idOf(other, 1));
         click(control::kAddLinks);
         ASSERT_TRUE(waitFor([] { return windowState().itemList().rowCount() == 11; }));
       },
       11},
      {"the filter, nothing selected", [&] { windowState().categoryTree().select(-1); }, 0},
      {"the filter, the top node", [&] { windowState().categoryTree().select(0); }, 11},
      {"移除所有", [&] { click(control::kRemoveAll); }, 0},
      {"添加链接 of 1",
       [&] {
         windowState().setCaption(control::kLinksBox, idOf(other, 2));
         click(control::kAddLinks);
         ASSERT_TRUE(waitFor([] { return windowState().itemList().rowCount() == 1; }));
       },
       1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    window_->flush();
    EXPECT_EQ(shownRows(), step.rows);
    EXPECT_EQ(count(), QStringLiteral("共:%1条").arg(step.rows));
  }
}

}  // namespace

namespace {

// The status line: a new query clears what earlier work left there, tells how far the listing is
// while it runs, and at the end what 只看新宝贝 left out.
TEST_F(ShopWindow, TheStatusLineTellsTheQuerysProgressAndWhatOnlyNewItemsLeft) {
  const auto status = [&] {
    window_->flush();
    return find<QLabel>(control::kStatusLabel)->text();
  };
  const Shop& large = market::catalogue().shops.back();  // 480 items on 24 pages
  windowState().setCaption(control::kStatusLabel, gbk("下载完毕，4个宝贝没有图片"));
  server_.setKnobs({.latencyMs = 20});
  typeShopName(large.name);
  click(control::kItemOnlyQuery);
  EXPECT_FALSE(status().contains(QStringLiteral("下载完毕"))) << status().toStdString();
  const QRegularExpression progress(QStringLiteral("^正在读取：第(\\d+)/(\\d+)页，已找到(\\d+)个宝贝$"));
  int lastItems = 0;
  bool midway = false;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const QRegularExpressionMatch m = progress.match(status());
    if (!m.hasMatch()) return;
    const int read = m.captured(1).toInt(), planned = m.captured(2).toInt(), items = m.captured(3).toInt();
    EXPECT_LE(read, planned);
    EXPECT_GE(items, lastItems);  // found items only grow
    lastItems = items;
    if (!midway && read >= 4 && read < planned) {
      midway = true;
      EXPECT_EQ(planned, 24);
      window_->grab().save(QStringLiteral("/tmp/luxi-status-during-query.png"));
    }
  });
  sampler.start(5);
  ASSERT_TRUE(waitFor([] { return !shop::runningWork(); }));
  sampler.stop();
  server_.setKnobs({});
  EXPECT_TRUE(midway);
  EXPECT_EQ(status(), QStringLiteral("已读取24/24页，共480个宝贝"));

  // 只看新宝贝: 7 of the shop's 12 items exported before, then all of them.
  const Shop& shop = market::catalogue().shops[2];  // 杭城潮流馆二店
  history::startRecorder(dir_ / "history.sqlite", {});
  const auto exportedBefore = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const market::Item& item = market::catalogue().items[shop.items[i]];
      history::recorder()->recordExported({{item.id, item.title, item.price}, "earlier.csv"});
    }
    history::recorder()->flush();
  };
  exportedBefore(0, 7);
  windowState().setChecked(control::kNewOnly, true);
  query(shop, false);
  EXPECT_EQ(shownRows(), 5);
  EXPECT_EQ(status(), QStringLiteral("共12个宝贝，其中5个是新宝贝"));
  exportedBefore(7, 12);
  query(shop, false);
  EXPECT_EQ(shownRows(), 0);
  EXPECT_EQ(status(), QStringLiteral("没有新宝贝（共12个宝贝都已导出过）"));
  windowState().setChecked(control::kNewOnly, false);
}

// The save dialog opens in the folder of the last export (kept in the settings), else in the
// documents folder, and offers the listed shop's name, or 宝贝.csv for items added by link.
TEST_F(ShopWindow, TheSaveDialogOffersTheShopsNameInTheLastExportsFolder) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, gui::fromUtf8((dir_ / "config").string()));
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_ / "home" / ".config").c_str(), 1);
  fs::create_directories(dir_ / "home" / "Documents");
  fs::create_directories(dir_ / "exports");
  exporting::registerLinkCommands();
  gui::installQtSeams();
  runtime::setMessageHandler([this](const std::string& text, const std::string&) {
    std::lock_guard lock(mutex_);
    messages_.push_back(text::utf8FromGbk(text));
  });
  QString folder, name;
  QString answer;
  gui::setSaveDialogInspector([&](QFileDialog& dialog) {
    folder = dialog.directory().absolutePath();
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name = edit ? edit->text() : QString();
    return answer;
  });
  const auto choose = [] { return runtime::chooseSaveFile("csv", "(*.csv)|*.csv"); };

  // Items added by link, no export yet: the documents folder, 宝贝.csv. Cancelling keeps nothing.
  const market::Item& item = market::catalogue().items[market::catalogue().shops[0].items[0]];
  windowState().setCaption(control::kLinksBox, item.id);
  click(control::kAddLinks);
  ASSERT_TRUE(waitFor([] { return windowState().itemList().rowCount() == 1; }));
  struct Case {
    const char* what;
    std::function<void()> fill;
    fs::path folder;
    QString name;
    fs::path chosen;  // empty: cancelled
  } cases[] = {
      {"links, cancelled", [] {}, dir_ / "home" / "Documents", QStringLiteral("宝贝.csv"), {}},
      {"links, chosen", [] {}, dir_ / "home" / "Documents", QStringLiteral("宝贝.csv"), dir_ / "exports" / "宝贝.csv"},
      {"a shop's listing", [&] { query(market::catalogue().shops[2], false); }, dir_ / "exports",
       QStringLiteral("杭城潮流馆二店.csv"), dir_ / "exports" / "杭城潮流馆二店.csv"},
      {"its rows removed, a link added",
       [&] {
         click(control::kRemoveAll);
         click(control::kAddLinks);
         ASSERT_TRUE(waitFor([] { return windowState().itemList().rowCount() == 1; }));
       },
       dir_ / "exports", QStringLiteral("宝贝.csv"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fill();
    answer = gui::fromUtf8(c.chosen.string());
    EXPECT_EQ(choose(), c.chosen.string());
    EXPECT_EQ(folder, gui::fromUtf8(c.folder.string()));
    EXPECT_EQ(name, c.name);
  }
  gui::setSaveDialogInspector({});
  if (home.empty())
    ::unsetenv("HOME");
  else
    ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
}

// The closing message of a query comes up only once the window shows the query's end (idle
// buttons, the rows, the count) and no mouse button is held, so a click the user began lands on
// the control it was meant for.
TEST_F(ShopWindow, TheClosingMessageWaitsForTheSettledWindowAndAReleasedButton) {
  gui::installQtSeams();  // the real boxes; nothing here shows a blocking one
  struct Seen {
    QString itemOnly, category, count;
    bool downloadEnabled = false;
    int rows = 0;
  };
  std::vector<Seen> seen;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      seen.push_back({find<QPushButton>(control::kItemOnlyQuery)->text(), find<QPushButton>(control::kCategoryQuery)->text(),
                      find<QLabel>(control::kCountLabel)->text(), find<QPushButton>(control::kDownload)->isEnabled(),
                      shownRows()});
      box->accept();
    }
  });
  watcher.start(1);
  const Shop& shop = market::catalogue().shops[2];  // 12 items
  typeShopName(shop.name);
  QTest::mouseClick(find<QPushButton>(control::kItemOnlyQuery), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0].itemOnly, QStringLiteral("不分类查"));
  EXPECT_EQ(seen[0].category, QStringLiteral("分类查"));
  EXPECT_TRUE(seen[0].downloadEnabled);
  EXPECT_EQ(seen[0].rows, 12);
  EXPECT_EQ(seen[0].count, QStringLiteral("共:12条"));

  // A button held down as the query ends: the box waits for its release.
  server_.setKnobs({.latencyMs = 30});
  QTest::mouseClick(find<QPushButton>(control::kItemOnlyQuery), Qt::LeftButton);
  auto* selectAll = find<QPushButton>(control::kSelectAll);
  QTest::mousePress(selectAll, Qt::LeftButton);
  ASSERT_TRUE(waitFor([] { return !shop::runningWork(); }));
  QTest::qWait(300);
  EXPECT_EQ(seen.size(), 1u);
  QTest::mouseRelease(selectAll, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
  watcher.stop();
}

}  // namespace
