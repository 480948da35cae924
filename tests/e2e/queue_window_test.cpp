// The tab 店铺队列 in the real window (offscreen) against the local marketplace: a queue of two
// demo shops with 只看新宝贝 writes one dated file each, then nothing new; 停止 during the first shop
// stops it and leaves the rest not started; the main tab's work buttons wait for the queue, and a
// query running keeps the queue from starting.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "export/export_run.h"
#include "gui/main_window.h"
#include "gui/qt_seams.h"
#include "gui/qt_text.h"
#include "gui/user_settings.h"
#include "history/recorder.h"
#include "market/catalogue.h"
#include "market/server.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "runtime/ui_thread.h"
#include "shop/query_controls.h"
#include "support/export_file.h"
#include "support/files.h"
#include "support/local_export.h"
#include "text/gbk.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;
using namespace luxi;
using model::windowState;
using gui::fromUtf8;
namespace control = model::control;

// Runs the Qt event loop until the condition holds, and returns false if 60 seconds pass without
// it holding.
bool waitFor(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 60000);  // a bound against hangs, not a speed check
}

// The catalogue keeps names in GBK, so the UTF-8 argument is converted before comparing. An
// unknown name throws, which fails the test instead of handing back a reference to nothing.
const market::Shop& shopNamed(const char* utf8Name) {
  for (const market::Shop& s : market::catalogue().shops)
    if (s.name == text::gbk(utf8Name)) return s;
  throw std::logic_error("no such demo shop");
}

// Year, month and day digits with no separators, the form the queue's file names end in (see fileA
// below).
std::string today() { return text::localTime(std::time(nullptr), "%Y%m%d"); }

// Counts only the data lines the export reader parses, so it compares directly with a shop's item
// count.
std::size_t linesIn(const fs::path& csv) {
  return test_support::readExportFile(test_support::readFile(csv)).lines.size();
}

// The error_code overload gives an empty set for a folder that does not exist instead of throwing.
// The last test relies on this when the queue never creates out().
std::set<std::string> csvFiles(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".csv") names.insert(it->path().filename().string());
  return names;
}

class QueueTab : public ::testing::Test {
 protected:
  // Settings are pointed at the test's own config folder before any value is written, and the
  // window is built only after the settings and handlers are in place. Index 2 is the queue tab,
  // as the first test checks by its title.
  void SetUp() override {
    gui::installQtSeams();
    ASSERT_TRUE(local_.start("luxi-queue-tab"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, fromUtf8((local_.dir / "config").string()));
    gui::userSettings().setValue(gui::queuePauseSetting(), 0);
    gui::userSettings().setValue(gui::queueFolderSetting(), fromUtf8(out().string()));
    history::startRecorder(local_.dir / "history.sqlite", {});
    shop::registerQueryCommands();
    // Messages are kept as UTF-8 so the tests can assert there were none, or exactly one with
    // known text.
    runtime::setMessageHandler([this](const std::string& text, const std::string&) {
      messages_.push_back(text::utf8FromGbk(text));
    });
    window_ = std::make_unique<gui::MainWindow>(windowState());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    tabs_ = window_->findChild<QTabWidget*>(fromUtf8(control::kTabs));
    tabs_->setCurrentIndex(2);
    rows_ = child<QTreeWidget>(control::kQueueRows);
    start_ = child<QPushButton>(control::kQueueStart);
  }
  // A queue still running shows 停止 and is stopped first. The shop work is then awaited before the
  // window is destroyed, so no worker outlives the widgets it updates.
  void TearDown() override {
    if (start_ && start_->text() == QStringLiteral("停止")) {
      start_->click();
      waitFor([this] { return start_->text() == QStringLiteral("开始"); });
    }
    waitFor([] { return !shop::runningWork(); });
    window_.reset();
    runtime::setMessageHandler({});
    runtime::setUiThreadRunner({});
    local_.stop();
  }

  // EXPECT is used here because ASSERT cannot appear in a function returning a value. A missing
  // child is reported but still returned as null.
  template <typename W>
  W* child(std::string_view name) {
    W* w = window_->findChild<W*>(fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  fs::path out() const { return local_.dir / "out"; }
  void pasteShops(const QString& shops) { child<QPlainTextEdit>(control::kQueueShops)->setPlainText(shops); }
  // Clicks 开始 and waits for the queue's end, as the button shows it.
  void runQueue() {
    start_->click();
    ASSERT_EQ(start_->text(), QStringLiteral("停止"));
    ASSERT_TRUE(waitFor([this] { return start_->text() == QStringLiteral("开始"); }));
  }
  // Every row's cells, for a failure's message.
  std::string rowsText() const {
    std::string t;
    for (int r = 0; r < rows_->topLevelItemCount(); ++r) {
      for (int c = 0; c < rows_->columnCount(); ++c) t += rows_->topLevelItem(r)->text(c).toStdString() + "|";
      t += "\n";
    }
    for (const std::string& m : messages_) t += "message: " + m + "\n";
    return t;
  }
  // A missing row yields a placeholder text, so a comparison fails with a readable value rather
  // than dereferencing null.
  QString cell(int row, int column) const {
    const QTreeWidgetItem* item = rows_->topLevelItem(row);
    return item ? item->text(column) : QStringLiteral("(no row)");
  }
  // The main tab's work buttons, enabled or not.
  std::vector<bool> workButtonsEnabled() {
    std::vector<bool> enabled;
    for (auto name : {control::kItemOnlyQuery, control::kCategoryQuery, control::kAddLinks, control::kDownload})
      enabled.push_back(child<QPushButton>(name)->isEnabled());
    return enabled;
  }

  test_support::LocalExport local_;
  std::unique_ptr<gui::MainWindow> window_;
  QTabWidget* tabs_ = nullptr;
  QTreeWidget* rows_ = nullptr;
  QPushButton* start_ = nullptr;
  std::vector<std::string> messages_;
};

TEST_F(QueueTab, TwoShopsGiveADatedFileEachThenNothingNewWhileTheMainTabWaits) {
  const market::Shop& a = shopNamed("江南布衣坊");
  const market::Shop& b = shopNamed("老街杂货铺");
  EXPECT_EQ(tabs_->tabText(2), QStringLiteral("店铺队列"));
  EXPECT_TRUE(child<QCheckBox>(control::kQueueNewOnly)->isChecked());
  EXPECT_EQ(child<QLineEdit>(control::kQueueFolder)->text(), fromUtf8(out().string()));
  // The blank line and the surrounding spaces must not become rows: exactly two rows are expected
  // later. The raw text is also stored in settings as pasted.
  pasteShops(QStringLiteral("江南布衣坊\n\n  老街杂货铺  \n"));
  EXPECT_EQ(gui::userSettings().value(gui::queueShopsSetting()).toString(),
            QStringLiteral("江南布衣坊\n\n  老街杂货铺  \n"));

  QCheckBox* mainNewOnly = child<QCheckBox>(control::kNewOnly);
  ASSERT_FALSE(mainNewOnly->isChecked());

  // A 5 ms delay per page keeps the queue running long enough for the disabled buttons and shop
  // box to be seen. flush lets the window apply pending state first.
  local_.server.setKnobs({.latencyMs = 5});
  start_->click();
  window_->flush();
  EXPECT_EQ(workButtonsEnabled(), (std::vector<bool>{false, false, false, false}));
  EXPECT_FALSE(child<QPlainTextEdit>(control::kQueueShops)->isEnabled());
  ASSERT_TRUE(waitFor([this] { return start_->text() == QStringLiteral("开始"); })) << rowsText();
  window_->flush();
  EXPECT_EQ(workButtonsEnabled(), (std::vector<bool>{true, true, true, true}));
  // The queue's 只看新宝贝 was its own: the main tab's box is as the seller left it.
  EXPECT_FALSE(mainNewOnly->isChecked());

  // Each file is named from the shop's name, a dash and today's date.
  const std::string fileA = text::utf8FromGbk(a.name) + "-" + today() + ".csv";
  const std::string fileB = text::utf8FromGbk(b.name) + "-" + today() + ".csv";
  EXPECT_EQ(csvFiles(out()), (std::set<std::string>{fileA, fileB}));
  EXPECT_EQ(linesIn(out() / fileA), a.items.size());
  EXPECT_EQ(linesIn(out() / fileB), b.items.size());
  ASSERT_EQ(rows_->topLevelItemCount(), 2);
  const QString nA = QString::number(a.items.size()), nB = QString::number(b.items.size());
  // Column 1 holds the status, and columns 2 to 5 hold three counts equal to the shop's items and
  // a zero. Column 6 holds the file name, and its tooltip gives the full path.
  for (const auto& [row, n, file] : {std::tuple{0, nA, fileA}, std::tuple{1, nB, fileB}}) {
    EXPECT_EQ(cell(row, 1), QStringLiteral("完成"));
    EXPECT_EQ((QStringList{cell(row, 2), cell(row, 3), cell(row, 4), cell(row, 5)}), (QStringList{n, n, n, QStringLiteral("0")}));
    EXPECT_EQ(cell(row, 6), fromUtf8(file));
    EXPECT_EQ(rows_->topLevelItem(row)->toolTip(6), fromUtf8((out() / file).string()));
  }
  // Each shop's end is told in its row: no box for each listing and export.
  EXPECT_EQ(messages_, std::vector<std::string>{});
  // A screenshot is saved only when LUXI_SCREENSHOT_DIR is set.
  if (const char* shots = std::getenv("LUXI_SCREENSHOT_DIR"))
    window_->grab().save(fromUtf8((fs::path(shots) / "queue-tab.png").string()));

  // The second start finds nothing new: no file written, the first ones left as they were.
  const std::string before = test_support::readFile(out() / fileA);
  runQueue();
  EXPECT_EQ(csvFiles(out()), (std::set<std::string>{fileA, fileB}));
  EXPECT_EQ(test_support::readFile(out() / fileA), before);
  for (int row : {0, 1}) {
    EXPECT_EQ(cell(row, 1), QStringLiteral("没有新宝贝"));
    EXPECT_EQ((QStringList{cell(row, 3), cell(row, 4), cell(row, 6)}), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QString()}));
  }
  // On the second run column 2 still shows the shop's full item count, while columns 3 and 4 drop
  // to zero.
  EXPECT_EQ(cell(0, 2), nA);
  EXPECT_EQ(messages_, std::vector<std::string>{});
}

TEST_F(QueueTab, StopDuringTheFirstShopStopsItAndLeavesTheRestNotStarted) {
  pasteShops(QStringLiteral("江南布衣坊\n老街杂货铺"));
  // Every item, whatever the shop history (one per process) holds of an earlier test.
  child<QCheckBox>(control::kQueueNewOnly)->click();
  EXPECT_FALSE(gui::userSettings().value(gui::queueNewOnlySetting()).toBool());
  // 60 ms per page makes it likely the stop lands while the first shop is still exporting. The
  // wait requires at least one item written and row 0 showing 正在导出.
  local_.server.setKnobs({.latencyMs = 60});
  start_->click();
  ASSERT_TRUE(waitFor([this] { return exporting::exportReport().written >= 1 && cell(0, 1) == QStringLiteral("正在导出"); })) << rowsText();
  start_->click();
  ASSERT_TRUE(waitFor([this] { return start_->text() == QStringLiteral("开始"); }));
  EXPECT_TRUE(start_->isEnabled());
  EXPECT_EQ(cell(0, 1), QStringLiteral("已停止"));
  EXPECT_EQ(cell(1, 1), QStringLiteral("未开始"));
  // The stopped row keeps its file name, and that file holds fewer lines than the shop has items.
  EXPECT_LT(linesIn(out() / cell(0, 6).toStdString()), shopNamed("江南布衣坊").items.size());
  EXPECT_EQ(csvFiles(out()).size(), 1u);
  window_->flush();
  EXPECT_EQ(workButtonsEnabled(), (std::vector<bool>{true, true, true, true}));
  EXPECT_TRUE(child<QPlainTextEdit>(control::kQueueShops)->isEnabled());
}

TEST_F(QueueTab, AQueryRunningKeepsTheQueueFromStarting) {
  pasteShops(QStringLiteral("江南布衣坊"));
  // 200 ms per page keeps the query running while 开始 is clicked. The refusal is immediate: the
  // button stays 开始, no rows are added, one message is shown and the output folder is never
  // created.
  local_.server.setKnobs({.latencyMs = 200});
  ASSERT_NE(shop::startQuery({text::gbk("老街杂货铺"), false}), nullptr);
  start_->click();
  EXPECT_EQ(start_->text(), QStringLiteral("开始"));
  EXPECT_EQ(rows_->topLevelItemCount(), 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(text::contains(messages_[0], "查询或导出正在进行")) << messages_[0];
  EXPECT_FALSE(fs::exists(out()));
}

}  // namespace
