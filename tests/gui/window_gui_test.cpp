// The real window on Qt's offscreen platform: widgets are found by their control names, clicked,
// typed into, and checked against what the window state says.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/category_window.h"
#include "gui/list_models.h"
#include "gui/main_window.h"
#include "gui/qt_seams.h"
#include "gui/qt_text.h"
#include "model/toggle_pictures.h"
#include "model/window_state.h"
#include "runtime/release.h"
#include "text/gbk.h"

using namespace luxi::model;
using namespace luxi::runtime;
using namespace luxi::gui;
using luxi::text::gbk;
namespace ctl = luxi::model::control;

namespace {

QtMessageHandler previousMessageHandler = nullptr;

// Turns the model tester's complaints into test failures.
void failOnModelTesterWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && context.category && QByteArray(context.category) == "qt.modeltest")
    ADD_FAILURE() << message.toStdString();
  else if (message.startsWith(QStringLiteral("This plugin does not support")))
    return;  // the offscreen platform cannot raise windows; nothing to see
  else if (previousMessageHandler)
    previousMessageHandler(type, context, message);
}

// Contrast ratio of two colours by their relative luminance (1 for the same colour, 21 for black
// on white); 3 is what a control needs to be told from its surroundings.
double contrast(QColor a, QColor b) {
  const auto luminance = [](QColor c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool waitFor(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 20000);  // a bound against hangs, not a speed check
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    installQtSeams();
    setMessageHandler([this](const std::string& text, const std::string&) {
      messages.push_back(luxi::text::utf8FromGbk(text));
    });
    previousMessageHandler = qInstallMessageHandler(failOnModelTesterWarnings);
    state = std::make_unique<WindowState>();
    state->setLinksBoxHint(linksBoxHint("item.taobao.com"));
    window = std::make_unique<MainWindow>(*state, [this] { ++startUpWorks; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    state.reset();
    qInstallMessageHandler(previousMessageHandler);
    setMessageHandler({});
    setUiThreadRunner({});
  }

  template <typename W = QWidget>
  W* find(std::string_view name) const {
    const QString objectName = fromUtf8(name);
    if (W* w = window->findChild<W*>(objectName)) return w;
    return window->categoryWindow()->findChild<W*>(objectName);
  }
  void click(std::string_view name) const {
    QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
    window->flush();
  }
  // Where a control sits relative to its container: the tab control for controls on the tabs.
  QRect placeOnTab(std::string_view name) const {
    QWidget* w = find(name);
    return {w->mapTo(find(ctl::kTabs), QPoint(0, 0)), w->size()};
  }
  ListModel* itemModel() const { return static_cast<ListModel*>(find<QTreeView>(ctl::kItemList)->model()); }

  std::unique_ptr<WindowState> state;
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> messages;
  int startUpWorks = 0;
};

TEST_F(Window, ControlsSitWhereTheLayoutPutsThem) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("鹭溪V1.1——适用于非商城店铺"));
  EXPECT_EQ(window->size(), QSize(743, 510));
  EXPECT_EQ(startUpWorks, 1);
  // The icon drawn from the package's SVG, small and large, for the window and its boxes.
  for (const QIcon& icon : {window->windowIcon(), QApplication::windowIcon()})
    for (const int size : {16, 256}) EXPECT_EQ(icon.pixmap(size).size(), QSize(size, size)) << size;

  auto* tabs = find<QTabWidget>(ctl::kTabs);
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->geometry(), QRect(-1, 17, 740, 470));
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("主运行界面"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("运行日志"));

  struct Case {
    std::string_view name;
    QRect rect;
  };
  for (const Case& c : {Case{ctl::kSideToggle, {0, 49, 12, 340}}, Case{ctl::kItemList, {13, 49, 410, 340}},
                        Case{ctl::kQueryLabel, {134, 173, 200, 60}}, Case{ctl::kCountLabel, {15, 405, 74, 24}},
                        Case{ctl::kInvertSelection, {239, 399, 40, 30}},
                        Case{ctl::kRemoveAll, {359, 399, 63, 30}}, Case{ctl::kStatusLabel, {45, 440, 650, 20}},
                        Case{ctl::kSearchGroup, {425, 42, 310, 387}}})
    EXPECT_EQ(placeOnTab(c.name), c.rect) << c.name;
  for (const Case& c : {Case{ctl::kShopNameBox, {115, 24, 184, 24}}, Case{ctl::kCategoryQuery, {115, 64, 80, 30}},
                        Case{ctl::kLinksBox, {5, 109, 300, 224}}, Case{ctl::kDownload, {75, 348, 160, 30}}})
    EXPECT_EQ(find(c.name)->geometry(), c.rect) << c.name;  // relative to the group box
  EXPECT_EQ(find(ctl::kShopNameBox)->parentWidget(), find(ctl::kSearchGroup));

  tabs->setCurrentIndex(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(placeOnTab(ctl::kRunLog), QRect(2, 22, 735, 400));
  EXPECT_EQ(placeOnTab(ctl::kClearLog), QRect(647, 432, 80, 24));
  EXPECT_TRUE(find(ctl::kRunLog)->isVisible());

  EXPECT_EQ(find<QPushButton>(ctl::kDownload)->text(), QStringLiteral("下载这些宝贝为CSV文件"));
  EXPECT_EQ(find<QPushButton>(ctl::kInvertSelection)->text(), QStringLiteral("反选"));
  EXPECT_EQ(find<QLabel>(ctl::kShopNameLabel)->text(), QStringLiteral("店铺名(非商城)："));
  EXPECT_EQ(find<QLabel>(ctl::kCountLabel)->text(), QStringLiteral("共:0条"));
  EXPECT_EQ(find<QGroupBox>(ctl::kSearchGroup)->title(), QStringLiteral("搜索宝贝"));
  EXPECT_TRUE(find(ctl::kQueryLabel)->isHidden());

  CategoryWindow* side = window->categoryWindow();
  EXPECT_EQ(side->objectName(), fromUtf8(ctl::kCategoryWindow));
  EXPECT_EQ(side->size(), QSize(180, 340));
  EXPECT_EQ(find(ctl::kTreeMargin)->geometry(), QRect(0, 0, 180, 340));
  EXPECT_EQ(find(ctl::kCategoryTree)->geometry(), QRect(2, 2, 176, 336));
  EXPECT_FALSE(side->isVisible());

  const QHeaderView* header = find<QTreeView>(ctl::kItemList)->header();
  EXPECT_EQ(itemModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("宝贝标题"));
  std::vector<int> widths;
  for (int c = 0; c < 6; ++c) widths.push_back(header->sectionSize(c));
  EXPECT_EQ(widths, (std::vector<int>{0, 320, 70, 300, 0, 0}));
}

TEST_F(Window, ToggleShowsAndDocksTheCategoryWindowAndTwiceRestores) {
  CategoryWindow* side = window->categoryWindow();
  window->move(100, 50);
  QCoreApplication::processEvents();
  EXPECT_EQ(side->pos(), QPoint(0, 0)) << "a hidden category window does not follow";

  click(ctl::kSideToggle);
  EXPECT_TRUE(side->isVisible());
  EXPECT_EQ(state->picture(ctl::kSideToggle), shownSidePicture());
  // Docked at 100 - 180 + 2 = -78, off the screen: the main window moves right and docks again.
  ASSERT_TRUE(waitFor([&] { return window->pos() == QPoint(178, 50) && side->pos() == QPoint(0, 138); }))
      << window->pos().x() << "," << side->pos().x();

  window->move(400, 200);
  ASSERT_TRUE(waitFor([&] { return side->pos() == QPoint(222, 288); }));

  click(ctl::kSideToggle);
  EXPECT_FALSE(side->isVisible());
  EXPECT_FALSE(state->categoryWindowVisible());
  EXPECT_EQ(state->picture(ctl::kSideToggle), hiddenSidePicture());
  window->move(500, 200);
  QCoreApplication::processEvents();
  EXPECT_EQ(side->pos(), QPoint(222, 288));

  // A feature shows it from a worker: shown and docked on the UI thread.
  std::thread([&] { state->showCategoryWindow(); }).join();
  ASSERT_TRUE(waitFor([&] { return side->isVisible() && side->pos() == QPoint(322, 288); }));
}

TEST_F(Window, ItemListCommandsShowInTheView) {
  for (int i = 0; i < 8; ++i) state->itemList().appendItem({"t" + std::to_string(i), "1", "", "", ""});
  window->flush();
  auto* view = find<QTreeView>(ctl::kItemList);
  ListModel* model = itemModel();
  QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_EQ(model->rowCount(), 8);
  EXPECT_EQ(model->index(3, 1).data().toString(), QStringLiteral("t3"));
  EXPECT_EQ(model->index(3, 0).data().toString(), QStringLiteral("4"));

  // The user selects rows 2, 5 and 7 in the view; the state follows.
  QItemSelectionModel* selection = view->selectionModel();
  for (int r : {2, 5, 7})
    selection->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(state->itemList().selectedRows(), (std::vector<int>{2, 5, 7}));

  click(ctl::kRemoveSelected);
  ASSERT_EQ(model->rowCount(), 5);
  QStringList titles;
  for (int r = 0; r < 5; ++r) titles << model->index(r, 1).data().toString();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("t0"), QStringLiteral("t1"), QStringLiteral("t3"),
                                 QStringLiteral("t4"), QStringLiteral("t6")}));

  click(ctl::kSelectAll);
  EXPECT_EQ(selection->selectedRows().size(), 5);
  state->itemList().setSelected(1, false);
  click(ctl::kInvertSelection);
  window->flush();
  ASSERT_EQ(selection->selectedRows().size(), 1);
  EXPECT_EQ(selection->selectedRows().first().row(), 1);

  // A disabled button runs nothing.
  state->setEnabled(ctl::kRemoveAll, false);
  window->flush();
  EXPECT_FALSE(find(ctl::kRemoveAll)->isEnabled());
  click(ctl::kRemoveAll);
  EXPECT_EQ(model->rowCount(), 5);
  state->setEnabled(ctl::kRemoveAll, true);
  window->flush();
  click(ctl::kRemoveAll);
  EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(Window, TenThousandRowsFromWorkersArriveInBatches) {
  ListModel* model = itemModel();
  QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
  int inserts = 0;
  QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  constexpr int kWorkers = 4, kEach = 2500;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        const int row = state->itemList().appendItem({"w" + std::to_string(w), "9.9", "", "", ""});
        state->itemList().setText(row, ItemList::kLink, "http://item.test/item.htm?id=" + std::to_string(row));
        state->itemList().scrollTo(row);
      }
    });
  const bool arrived = waitFor([&] { return model->rowCount() == kWorkers * kEach; });
  for (auto& t : workers) t.join();
  ASSERT_TRUE(arrived);
  EXPECT_LT(inserts, kWorkers * kEach / 10);  // batched, not one insert per row
  EXPECT_EQ(model->index(9999, 3).data().toString(), QStringLiteral("http://item.test/item.htm?id=9999"));

  // The refill and removals reset the view while workers keep adding.
  std::thread more([&] {
    for (int i = 0; i < 500; ++i) state->itemList().appendItem({"late", "", "", "", ""});
  });
  state->itemList().replaceAll({{"a", "", "", "", ""}, {"b", "", "", "", ""}});
  window->flush();
  state->itemList().selectAll();
  state->itemList().removeSelected();
  more.join();
  ASSERT_TRUE(waitFor([&] { return model->rowCount() == state->itemList().rowCount(); }));
}

TEST_F(Window, RunLogShowsIconsAndTextsAndClears) {
  std::thread([&] {
    state->runLog().addLine(LogIcon::Success, gbk("宝贝甲  下载宝贝成功。"));
    state->runLog().addLine(LogIcon::Error, gbk("宝贝乙  下载宝贝服务器错误，尝试重新下载。"));
  }).join();
  auto* view = find<QTreeView>(ctl::kRunLog);
  auto* model = view->model();
  QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_TRUE(waitFor([&] { return model->rowCount() == 2; }));
  EXPECT_EQ(model->index(1, 2).data().toString(), QStringLiteral("宝贝乙  下载宝贝服务器错误，尝试重新下载。"));
  const QPixmap tick = model->index(0, 1).data(Qt::DecorationRole).value<QPixmap>();
  const QPixmap mark = model->index(1, 1).data(Qt::DecorationRole).value<QPixmap>();
  EXPECT_EQ(tick.size(), QSize(14, 14));
  EXPECT_EQ(mark.size(), QSize(14, 14));
  EXPECT_NE(tick.toImage(), mark.toImage());
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("日志"));
  EXPECT_EQ(view->header()->sectionSize(1), 20);
  EXPECT_EQ(view->header()->sectionSize(2), 690);

  click(ctl::kClearLog);
  EXPECT_EQ(model->rowCount(), 0);
  click(ctl::kSaveLog);  // an empty log: nothing said
  EXPECT_TRUE(messages.empty());
}

TEST_F(Window, EditBoxesAndLabelsFollowTheState) {
  auto* links = find<QPlainTextEdit>(ctl::kLinksBox);
  EXPECT_EQ(links->toPlainText(), QStringLiteral("请在此输入宝贝链接(即浏览器栏的地址)\n每行一个。例如：\n"
                                                 "http://item.taobao.com/item.htm?id=11111111111"));
  links->setFocus();
  ASSERT_TRUE(waitFor([&] { return links->hasFocus(); }));
  EXPECT_EQ(links->toPlainText(), QString());
  QTest::keyClicks(links, QStringLiteral("http://a/item.htm?id=1"));
  QTest::keyClick(links, Qt::Key_Return);
  QTest::keyClicks(links, QStringLiteral("2"));
  EXPECT_EQ(state->caption(ctl::kLinksBox), "http://a/item.htm?id=1\r\n2");
  find(ctl::kShopNameBox)->setFocus();
  links->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(links->toPlainText(), QStringLiteral("http://a/item.htm?id=1\n2"));  // typed text stays

  QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("鹭溪小店"));
  QApplication::sendEvent(find(ctl::kShopNameBox), &typed);
  EXPECT_EQ(state->caption(ctl::kShopNameBox), gbk("鹭溪小店"));

  // Features write from workers; the window shows it.
  std::thread([&] {
    state->setCaption(ctl::kStatusLabel, gbk("所有宝贝下载完成"));
    state->setCaption(ctl::kCategoryQuery, gbk("暂停"));
    state->setEnabled(ctl::kItemOnlyQuery, false);
    state->setVisible(ctl::kQueryLabel, true);
    state->setTimerPeriod(500);
  }).join();
  ASSERT_TRUE(waitFor([&] { return find<QLabel>(ctl::kStatusLabel)->text() == QStringLiteral("所有宝贝下载完成"); }));
  EXPECT_EQ(find<QPushButton>(ctl::kCategoryQuery)->text(), QStringLiteral("暂停"));
  EXPECT_FALSE(find(ctl::kItemOnlyQuery)->isEnabled());
  EXPECT_TRUE(find(ctl::kQueryLabel)->isVisible());
  auto* timer = window->findChild<QTimer*>(fromUtf8(ctl::kQueryTimer));
  ASSERT_TRUE(timer);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 500);
  state->setTimerPeriod(0);
  window->flush();
  EXPECT_FALSE(timer->isActive());
}

TEST_F(Window, PageTextShowsAsPlainText) {
  const QString title = QStringLiteral("<b>宝贝</b> &lt;<img src=x>  共2件");
  std::thread([&] { state->setCaption(ctl::kStatusLabel, gbk(title.toStdString())); }).join();
  auto* status = find<QLabel>(ctl::kStatusLabel);
  ASSERT_TRUE(waitFor([&] { return status->text() == title; }));
  for (QLabel* label : window->findChildren<QLabel*>())
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  // Shown as written: markup would make the label narrower than the text's own width.
  EXPECT_GE(status->sizeHint().width(), status->fontMetrics().horizontalAdvance(title));
}

TEST_F(Window, LinksBoxHintFitsAndTabMovesOn) {
  auto* links = find<QPlainTextEdit>(ctl::kLinksBox);
  QCoreApplication::processEvents();
  EXPECT_EQ(links->horizontalScrollBar()->maximum(), 0) << "the example link is cut off";
  EXPECT_GE(QFontInfo(links->font()).pixelSize(), 9);

  links->setFocus();
  ASSERT_TRUE(waitFor([&] { return links->hasFocus(); }));
  QTest::keyClicks(links, QStringLiteral("12345678901"));
  QTest::keyClick(links, Qt::Key_Tab);
  EXPECT_FALSE(links->hasFocus());
  EXPECT_EQ(state->caption(ctl::kLinksBox), "12345678901");
}

TEST_F(Window, ScrollHandleAndSelectedRowsStandOut) {
  for (int i = 0; i < 960; ++i) state->itemList().appendItem({"t" + std::to_string(i), "1", "", "", ""});
  state->itemList().setSelected(2, true);
  window->flush();
  auto* view = find<QTreeView>(ctl::kItemList);
  QCoreApplication::processEvents();

  const QImage rows = view->viewport()->grab().toImage();
  const QRect selected = view->visualRect(view->model()->index(2, 1));
  const QRect plain = view->visualRect(view->model()->index(3, 1));
  // The right end of the title cell, away from the text.
  const QPoint inSelected(selected.right() - 4, selected.center().y());
  const QPoint inPlain(plain.right() - 4, plain.center().y());
  EXPECT_GE(contrast(rows.pixelColor(inSelected), rows.pixelColor(inPlain)), 3.0);

  // At the top of the list the handle sits at the top of the bar; the rest is the groove.
  QScrollBar* bar = view->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  const QImage track = bar->grab().toImage();
  const int x = track.width() / 2;
  EXPECT_GE(contrast(track.pixelColor(x, 10), track.pixelColor(x, track.height() - 10)), 3.0);
}

TEST_F(Window, TreeShowsTheStateAndRaisesItsEventsOnTheUiThread) {
  CategoryTree& tree = state->categoryTree();
  std::vector<int> positions;
  std::vector<bool> onUiThread;
  int releases = 0;
  tree.setSelectionChangedHandler([&] {
    positions.push_back(tree.selection().position);
    onUiThread.push_back(QThread::currentThread() == qApp->thread());
  });
  tree.setMouseReleasedHandler([&] { ++releases; });
  // The category query fills the tree and selects the top node from its own thread.
  std::atomic<bool> done{false};
  std::thread query([&] {
    tree.addRoot(gbk("所有宝贝"));
    const int group = tree.addRoot(gbk("女装"));
    tree.addChild(group, gbk("连衣裙"));
    tree.expand(group);
    tree.select(0);  // its event is posted to the UI thread
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  query.join();
  ASSERT_TRUE(waitFor([&] { return !positions.empty(); }));
  window->flush();
  auto* view = find<QTreeWidget>(ctl::kCategoryTree);
  ASSERT_EQ(view->topLevelItemCount(), 2);
  EXPECT_EQ(view->topLevelItem(1)->child(0)->text(0), QStringLiteral("连衣裙"));
  EXPECT_TRUE(view->topLevelItem(1)->isExpanded());
  EXPECT_EQ(view->currentItem(), view->topLevelItem(0));

  // The user picks the sub-category, then releases the mouse over the tree.
  view->setCurrentItem(view->topLevelItem(1)->child(0));
  EXPECT_EQ(tree.selection().level, 2);
  state->showCategoryWindow();
  window->flush();
  const QRect itemRect = view->visualItemRect(view->topLevelItem(1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, itemRect.center());
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(positions, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(onUiThread, (std::vector<bool>{true, true, true}));
}

TEST_F(Window, MessageFromAWorkerShowsABoxWithoutOwner) {
  installQtSeams();  // the real message box this time
  QString shownText, shownTitle, okText;
  Qt::TextFormat shownFormat = Qt::AutoText;
  QWidget* shownParent = reinterpret_cast<QWidget*>(1);
  QTimer dismiss;
  QObject::connect(&dismiss, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shownText = box->text();
      shownTitle = box->windowTitle();
      shownParent = box->parentWidget();
      shownFormat = box->textFormat();
      okText = box->button(QMessageBox::Ok)->text();
      box->accept();
    }
  });
  dismiss.start(20);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    showMessage(gbk("下载完毕"));
    returned = true;
  });
  ASSERT_TRUE(waitFor([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(shownText, QStringLiteral("下载完毕"));
  EXPECT_EQ(shownTitle, QStringLiteral("信息："));
  EXPECT_EQ(shownParent, nullptr);
  EXPECT_EQ(shownFormat, Qt::PlainText);
  EXPECT_EQ(okText, QStringLiteral("确定")) << "Qt's Chinese catalogue (qt6-translations-l10n) is not loaded";
}

// The real save dialog: a name typed without an extension and Enter choose the file with ".csv",
// even where a folder of that name is there (the picture folder of an earlier export), and an
// existing file is chosen without the dialog asking to replace it (the export asks that itself).
TEST_F(Window, SaveDialogChoosesATypedNameWithTheCsvSuffix) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("luxi-save-dialog-" + std::to_string(QCoreApplication::applicationPid()));
  fs::create_directories(dir / "商品");
  std::ofstream(dir / "旧.csv") << "x";
  // The folder it keeps for the next dialog goes into a settings file of the test's own.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((dir / "config").string()));
  const QString workingFolder = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.string())));
  struct Case {
    const char* typed;
    const char* chosen;
  } cases[] = {
      {"商品", "商品.csv"},  // beside the folder 商品
      {"旧", "旧.csv"},      // an existing file
      {"新", "新.csv"},
      {"新.csv", "新.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QString title, shownFilter, stillOpen, otherBox;
    bool typed = false;
    int ticks = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (modal && !dialog) {  // a box of the dialog's own, such as a question to replace
        auto* box = qobject_cast<QMessageBox*>(modal);
        otherBox = box ? box->text() : modal->objectName();
        modal->close();
        return;
      }
      if (!dialog) return;
      if (typed) {  // Enter did not choose: the dialog went into a folder or asked something
        stillOpen = dialog->directory().absolutePath();
        dialog->reject();
        return;
      }
      title = dialog->objectName();
      shownFilter = dialog->nameFilters().join(u'|');
      if (++ticks > 1000) {  // a bound against hangs, not a speed check
        stillOpen = QStringLiteral("the view never listed ") + dialog->directory().absolutePath();
        dialog->reject();
        return;
      }
      // The dialog may open where it was left last time.
      if (dialog->directory() != QDir::current()) dialog->setDirectory(QDir::current());
      // Once the view lists the folder, as the user sees it, the name is typed and Enter pressed.
      auto* model = dialog->findChild<QFileSystemModel*>();
      if (!model || model->rowCount(model->index(QDir::currentPath())) < 2) return;
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromUtf8(c.typed));
      typed = true;
      // Pressed from a call of its own: a box the dialog opens runs a loop in which this timer
      // must go on.
      QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
    });
    driver.start(20);
    const std::string chosen = chooseSaveFile("csv", "(*.csv)|*.csv");
    driver.stop();
    EXPECT_EQ(chosen, (dir / c.chosen).string());
    EXPECT_TRUE(stillOpen.isEmpty()) << "still open in " << stillOpen.toStdString();
    EXPECT_TRUE(otherBox.isEmpty()) << otherBox.toStdString();
    EXPECT_EQ(title, fromUtf8(ctl::kFileDialog));
    EXPECT_EQ(shownFilter, QStringLiteral("(*.csv)"));
  }
  EXPECT_TRUE(fs::is_directory(dir / "商品"));
  QDir::setCurrent(workingFolder);
  fs::remove_all(dir);
}

TEST(QtChinese, AMissingCatalogueLeavesQtEnglish) {
  EXPECT_FALSE(loadQtChinese(QStringLiteral("/nonexistent")));
}

TEST(WindowDeathTest, CloseHidesTheCategoryWindowAndEndsWithZeroWhileWorkersRun) {
  EXPECT_EXIT(
      {
        WindowState& state = windowState();
        MainWindow window(state);
        window.show();
        state.showCategoryWindow();
        window.flush();
        onRelease([&] {
          if (window.categoryWindow()->isVisible() || state.categoryWindowVisible()) std::_Exit(3);
        });
        for (int i = 0; i < 3; ++i)
          std::thread([&state] {
            for (int n = 0;; ++n) {
              state.itemList().appendItem({"busy", "", "", "", ""});
              state.runLog().addLine(LogIcon::Success, "busy");
              if (n % 100 == 0) state.itemList().removeAll();
            }
          }).detach();
        QTimer::singleShot(50, &window, [&] { window.close(); });
        QApplication::exec();
        std::_Exit(4);  // the close must end the program before the loop returns
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
