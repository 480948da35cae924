// Going on with an export in the real window (offscreen) against the local marketplace: 停止, then
// 下载 again into the same file, and the question answered 是 or 否 in its real message box.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "export/export_run.h"
#include "export/field_rules.h"
#include "gui/main_window.h"
#include "gui/qt_seams.h"
#include "gui/qt_text.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "runtime/ui_thread.h"
#include "support/export_file.h"
#include "support/local_export.h"
#include "text/gbk.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;
using namespace luxi;
using market::Item;
using market::PageKind;
using model::windowState;
namespace control = model::control;

using test_support::readFile;

bool waitFor(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 60000);  // a bound against hangs, not a speed check
}

bool runEnded() { return !exporting::exportReport().running; }

class ResumeInTheWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::installQtSeams();  // the real question box; the file and the messages are ours
    ASSERT_TRUE(local_.start("luxi-resume"));
    runtime::setMessageHandler([this](const std::string& text, const std::string&) {
      messages_.push_back(text::utf8FromGbk(text));
    });
    window_ = std::make_unique<gui::MainWindow>(windowState());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    if (!runEnded()) {
      exporting::stopExport();
      waitFor(runEnded);
    }
    window_.reset();
    runtime::setQuestionHandler({});
    runtime::setChoiceHandler({});
    runtime::setMessageHandler({});
    runtime::setUiThreadRunner({});
    local_.stop();
  }

  void clickDownload() {
    QTest::mouseClick(window_->findChild<QPushButton*>(gui::fromUtf8(control::kDownload)),
                      Qt::LeftButton);
    window_->flush();
  }

  // Clicks 按钮下载 and answers the question it asks with the button whose text is `answer`; the
  // question's text, empty when none was asked. The box's button texts go to `buttons_`, joined
  // by "/", as they read (without their mnemonic: "是(&Y)" reads 是).
  QString downloadAnswering(const QString& answer) {
    QString asked;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !asked.isEmpty()) return;
      asked = box->text();
      buttons_.clear();
      QAbstractButton* chosen = nullptr;
      for (QAbstractButton* b : box->buttons()) {
        const QString shown = b->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
        buttons_ += (buttons_.isEmpty() ? QString() : QStringLiteral("/")) + shown;
        if (shown == answer) chosen = b;
      }
      if (chosen) chosen->click();
    });
    timer.start(20);
    clickDownload();
    return asked;
  }

  // Starts a run over `items`, stops it once a few items are written and waits for its workers.
  std::string exportSomeThenStop(const std::vector<const Item*>& items) {
    for (const Item* item : items)
      windowState().itemList().appendItem(
          {item->readTitle, item->price, market::itemAddress(*item, server_.hostPort()), {}, {}});
    market::Knobs knobs;
    knobs.latencyMs = 100;
    server_.setKnobs(knobs);
    EXPECT_TRUE(downloadAnswering(QStringLiteral("是")).isEmpty());  // a new file: nothing to ask
    EXPECT_TRUE(waitFor([] { return exporting::exportReport().written >= 3; }));
    clickDownload();  // 停止
    EXPECT_TRUE(waitFor(runEnded));
    return readFile(csvPath_);
  }

  test_support::ExportFile exportFile() const {
    return test_support::readExportFile(readFile(csvPath_));
  }

  // Each item's line exactly once, 40 cells, every picture it lists in the folder, no other.
  void expectEveryItemOnce(const std::vector<const Item*>& items) {
    const auto f = exportFile();
    EXPECT_EQ(f.header, exporting::fieldRules()->csvHeader);
    EXPECT_TRUE(f.wellFormed);
    std::map<std::string, int> lines;
    std::set<std::string> listed;
    for (const auto& cells : f.lines) {
      ++lines[cells[0] + "|" + cells[9]];
      for (const std::string& entry : text::split(cells[35], ":|;")) {
        listed.insert(entry.substr(0, 25));
        EXPECT_EQ(readFile(dir_ / "商品" / (entry.substr(0, 25) + ".tbi")).substr(0, 2),
                  "\xFF\xD8");
      }
    }
    for (const Item* item : items) EXPECT_EQ(lines[item->readTitle + "|" + item->stock], 1) << item->id;
    EXPECT_EQ(f.lines.size(), items.size());
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "商品"))
      files += entry.path().extension() == ".tbi";
    EXPECT_EQ(files, listed.size());
  }

  // The run log's lines from the first one starting with `first`: where a stop, a continuation or
  // a restart is marked.
  static std::vector<std::string> logFrom(const std::string& first) {
    const model::RunLog& log = windowState().runLog();
    std::vector<std::string> lines;
    for (int i = 0; i < log.lineCount(); ++i) {
      const std::string line = text::utf8FromGbk(log.lineText(i));
      if (lines.empty() && line.rfind(first, 0) != 0) continue;
      lines.push_back(line);
    }
    return lines;
  }
  // The marks of the run log in order, success and retry lines of items left out.
  static std::vector<std::string> marks(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
      if (line.rfind("导出已停止", 0) == 0 || line.rfind("继续上次的导出", 0) == 0 || line == "重新开始导出")
        found.push_back(line.substr(0, line.find("：") == std::string::npos ? line.size() : line.find("：")));
    return found;
  }

  static std::vector<const Item*> someItems() {
    std::vector<const Item*> found;
    for (const auto& item : market::catalogue().items)
      if (found.size() < 20 && item.pictures >= 1 && item.pictures <= 2) found.push_back(&item);
    return found;
  }

  test_support::LocalExport local_;
  market::Server& server_ = local_.server;
  const fs::path& dir_ = local_.dir;
  const fs::path& csvPath_ = local_.csvPath;
  std::vector<std::string> messages_;
  QString buttons_;
  std::unique_ptr<gui::MainWindow> window_;
};

TEST_F(ResumeInTheWindow, ContinuingGoesOnFromTheItemsWrittenBeforeTheStop) {
  const auto items = someItems();
  const std::string stopped = exportSomeThenStop(items);
  const int written = static_cast<int>(test_support::readExportFile(stopped).lines.size());
  ASSERT_GE(written, 3);
  ASSERT_LT(written, static_cast<int>(items.size()));

  const QString asked = downloadAnswering(QStringLiteral("继续上次的导出"));
  EXPECT_EQ(asked, QStringLiteral("发现未完成的导出（已写入%1个宝贝，列表中还有%2个宝贝未写入）。")
                       .arg(written)
                       .arg(static_cast<int>(items.size()) - written));
  EXPECT_EQ(buttons_, QStringLiteral("继续上次的导出/重新开始/取消"));
  // The written rows count as written from the start; progress goes on from them.
  EXPECT_GE(windowState().itemList().countWithValue(1), written);
  EXPECT_GE(exporting::currentExport()->progress().highestRow, written - 1);
  ASSERT_TRUE(waitFor(runEnded));
  // The run log marks the stop and the continuation, so the saved log tells where one run ended.
  const std::vector<std::string> log = logFrom("导出已停止：已写入");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(marks(log).back(), "继续上次的导出");
  EXPECT_NE(std::find(log.begin(), log.end(), "继续上次的导出：已有" + std::to_string(written) + "个宝贝"), log.end());

  // The file went on: its earlier bytes as they were, no header again, each item once, and no
  // item captured twice.
  EXPECT_EQ(readFile(csvPath_).substr(0, stopped.size()), stopped);
  expectEveryItemOnce(items);
  for (const Item* item : items)
    EXPECT_EQ(server_.count(PageKind::ItemInfo, item->id), 1u) << item->id;
  EXPECT_EQ(messages_.back(), "下载完毕");
}

TEST_F(ResumeInTheWindow, StartingOverAndCancelling) {
  const auto items = someItems();
  const std::string stopped = exportSomeThenStop(items);
  const auto written = test_support::readExportFile(stopped).lines.size();

  // 取消: nothing starts, nothing changes.
  EXPECT_FALSE(downloadAnswering(QStringLiteral("取消")).isEmpty());
  EXPECT_TRUE(runEnded());
  EXPECT_EQ(readFile(csvPath_), stopped);

  EXPECT_FALSE(downloadAnswering(QStringLiteral("重新开始")).isEmpty());
  ASSERT_TRUE(waitFor(runEnded));
  expectEveryItemOnce(items);
  const std::vector<std::string> log = logFrom("导出已停止：已写入");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(marks(log).back(), "重新开始导出");
  std::size_t capturedTwice = 0;
  for (const Item* item : items) capturedTwice += server_.count(PageKind::ItemInfo, item->id) == 2;
  EXPECT_EQ(capturedTwice, written);
}

TEST_F(ResumeInTheWindow, AFileOfAnotherListIsOnlyOfferedToBeReplaced) {
  const auto items = someItems();
  const std::string stopped = exportSomeThenStop(items);
  // Another shop's items: going on would mix two lists in one file.
  std::vector<const Item*> others;
  for (const auto& item : market::catalogue().items)
    if (others.size() < 4 && item.pictures == 3) others.push_back(&item);
  windowState().itemList().removeAll();
  for (const Item* item : others)
    windowState().itemList().appendItem(
        {item->readTitle, item->price, market::itemAddress(*item, server_.hostPort()), {}, {}});

  const QString asked = downloadAnswering(QStringLiteral("取消"));
  EXPECT_TRUE(asked.startsWith(QStringLiteral("文件中是另一次导出的宝贝"))) << asked.toStdString();
  EXPECT_EQ(buttons_, QStringLiteral("重新开始/取消"));
  EXPECT_TRUE(runEnded());
  EXPECT_EQ(readFile(csvPath_), stopped);

  EXPECT_FALSE(downloadAnswering(QStringLiteral("重新开始")).isEmpty());
  ASSERT_TRUE(waitFor(runEnded));
  expectEveryItemOnce(others);
}

TEST_F(ResumeInTheWindow, AFinishedExportIsNeverOfferedToContinue) {
  const auto items = someItems();
  exportSomeThenStop(items);
  ASSERT_FALSE(downloadAnswering(QStringLiteral("继续上次的导出")).isEmpty());
  ASSERT_TRUE(waitFor(runEnded));
  const std::string finished = readFile(csvPath_);

  // Every row is in the file: only the usual replace question, 否 keeps the file.
  const QString asked = downloadAnswering(QStringLiteral("否"));
  EXPECT_EQ(asked, QStringLiteral("“商品.csv”已存在。要替换它吗？"));
  EXPECT_EQ(buttons_, QStringLiteral("是/否"));
  EXPECT_TRUE(runEnded());
  EXPECT_EQ(readFile(csvPath_), finished);

  EXPECT_FALSE(downloadAnswering(QStringLiteral("是")).isEmpty());
  ASSERT_TRUE(waitFor(runEnded));
  expectEveryItemOnce(items);
}

TEST_F(ResumeInTheWindow, AFileWithoutItsRecordIsOnlyOfferedToBeReplaced) {
  const auto items = someItems();
  exportSomeThenStop(items);
  fs::remove(dir_ / "商品" / "luxi-export-record.txt");
  EXPECT_EQ(downloadAnswering(QStringLiteral("是")), QStringLiteral("“商品.csv”已存在。要替换它吗？"));
  ASSERT_TRUE(waitFor(runEnded));
  expectEveryItemOnce(items);
}

// After 停止 and 继续, the end tells the whole file: the items the first run wrote count too.
TEST_F(ResumeInTheWindow, TheEndAfterStopAndContinueTellsTheWholeFile) {
  std::vector<const Item*> items;
  int bare = 0, shortOfOne = 0;
  for (const auto& item : market::catalogue().items) {
    if (item.pictures == 0 && bare < 6) {
      items.push_back(&item);
      ++bare;
    } else if (item.pictures == 2 && shortOfOne < 6) {
      items.push_back(&item);
      ++shortOfOne;
      server_.addRule({PageKind::Picture, item.id, 1, market::Failure::NotFound});  // one picture gone
    }
  }
  ASSERT_EQ(items.size(), 12u);
  exportSomeThenStop(items);
  ASSERT_LT(exportFile().lines.size(), items.size());
  EXPECT_FALSE(downloadAnswering(QStringLiteral("继续上次的导出")).isEmpty());
  ASSERT_TRUE(waitFor(runEnded));

  const std::string told = "下载结束，文件中有12个宝贝，6个宝贝缺少部分图片，6个宝贝没有图片";
  EXPECT_EQ(messages_.back(), told + "，详见运行日志。");
  EXPECT_EQ(windowState().caption(control::kStatusLabel), text::gbk(told));
  const model::RunLog& log = windowState().runLog();
  EXPECT_EQ(log.lineText(log.lineCount() - 1).rfind(text::gbk(told + "（缺少图片："), 0), 0u);
}

// The UI thread only draws and answers: its event loop never runs nested through an export, its
// closing message box included, which is left to the user.
TEST_F(ResumeInTheWindow, TheUiThreadsLoopStaysAtDepthOneThroughAnExport) {
  gui::installQtSeams();  // the real message boxes; the file is ours
  runtime::setSaveFileChooser([this](const std::string&, const std::string&) { return csvPath_.string(); });
  for (const Item* item : someItems())
    windowState().itemList().appendItem(
        {item->readTitle, item->price, market::itemAddress(*item, server_.hostPort()), {}, {}});
  server_.setKnobs({.latencyMs = 10});
  const auto closingBox = [] () -> QMessageBox* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == QStringLiteral("下载完毕"))
        return box;
    return nullptr;
  };
  QEventLoop loop;  // the program's own loop: depth 1
  int deepest = 0;
  bool clicked = false;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  bool closedNested = false;  // a box run in a loop of its own would hold the export up: closed
  QObject::connect(&probe, &QTimer::timeout, [&] {
    deepest = std::max(deepest, QThread::currentThread()->loopLevel());
    if (QThread::currentThread()->loopLevel() > 1)
      if (QMessageBox* box = closingBox()) {
        box->accept();
        closedNested = true;
      }
    if (clicked && runEnded() && (closingBox() || closedNested)) loop.quit();
  });
  QTimer::singleShot(0, [&] {
    clickDownload();
    clicked = true;
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a bound against hangs, not a speed check
  probe.start(1);
  loop.exec();
  probe.stop();
  EXPECT_TRUE(runEnded());
  EXPECT_EQ(deepest, 1);
  EXPECT_FALSE(closedNested);
  QMessageBox* box = closingBox();
  ASSERT_TRUE(box);
  box->accept();
  expectEveryItemOnce(someItems());
}

}  // namespace

namespace {

// Every line's price as the rules make it from the item's own.
std::set<std::string> pricesOf(const test_support::ExportFile& f) {
  std::set<std::string> prices;
  for (const auto& cells : f.lines) prices.insert(cells[7]);
  return prices;
}

TEST_F(ResumeInTheWindow, ContinuingWithOtherRulesAsksAndKeepsTheFilesRules) {
  const auto items = someItems();
  exporting::ExportRules doubled;
  ASSERT_EQ(exporting::setRule(doubled, "markup", "100"), exporting::RuleError::none);
  exporting::setWindowRules(doubled);
  exportSomeThenStop(items);
  exporting::setWindowRules({});  // the seller changed the rules meanwhile

  // Both questions answered in turn: go on, and with the file's rules.
  QStringList asked;
  const QStringList answers = {QStringLiteral("继续上次的导出"), QStringLiteral("按上次的规则继续")};
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || asked.size() >= answers.size() || (!asked.isEmpty() && asked.back() == box->text())) return;
    asked << box->text();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == answers[asked.size() - 1]) b->click();
  });
  timer.start(20);
  clickDownload();
  ASSERT_TRUE(waitFor([&] { return asked.size() == 2 && runEnded(); }));
  EXPECT_TRUE(asked[1].contains(QStringLiteral("markup: 100 → 0"))) << asked[1].toStdString();
  exporting::setWindowRules({});

  std::set<std::string> want;
  for (const Item* item : items) {
    const long cents = std::stol(item->price.substr(0, item->price.find('.'))) * 100 +
                       std::stol(item->price.substr(item->price.find('.') + 1));
    want.insert(exporting::priceText(cents * 2));
  }
  EXPECT_EQ(exportFile().lines.size(), items.size());
  EXPECT_EQ(pricesOf(exportFile()), want);
}

}  // namespace
