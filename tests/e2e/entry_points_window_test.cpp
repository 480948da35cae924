// The window's entry points beside the export, in the real window (offscreen) with its real
// dialogs: 检查CSV… on a damaged file shows its findings; the closing message of an export that
// left pictures out offers 补全图片, which fetches them into the same file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "app/check_command.h"
#include "export/csv_check.h"
#include "export/csv_line.h"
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
#include "support/files.h"
#include "support/local_export.h"
#include "text/gbk.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;
using namespace luxi;
using model::windowState;
namespace control = model::control;

bool waitFor(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 60000);  // a bound against hangs, not a speed check
}

class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::installQtSeams();  // the real boxes and report; only the file choosers are ours
    ASSERT_TRUE(local_.start("luxi-entry"));
    app::registerCheckCommands();
    window_ = std::make_unique<gui::MainWindow>(windowState());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    if (exporting::exportReport().running) {
      exporting::stopExport();
      waitFor([] { return !exporting::exportReport().running; });
    }
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(w)) w->close();
    window_.reset();
    runtime::setOpenFileChooser({});
    runtime::setMessageHandler({});
    runtime::setUiThreadRunner({});
    local_.stop();
  }

  void click(std::string_view name) {
    auto* button = window_->findChild<QPushButton*>(gui::fromUtf8(name));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
  }

  test_support::LocalExport local_;
  std::unique_ptr<gui::MainWindow> window_;
};

TEST_F(EntryPoints, TheCheckButtonRightOfTheExportButtonShowsTheFindingsOfADamagedFile) {
  // In the free space right of 按钮下载, beside it, inside the group box.
  const QPushButton* download = window_->findChild<QPushButton*>(gui::fromUtf8(control::kDownload));
  const QPushButton* check = window_->findChild<QPushButton*>(gui::fromUtf8(control::kCheckCsv));
  ASSERT_TRUE(download && check);
  EXPECT_EQ(check->text(), QStringLiteral("检查CSV…"));
  const QRect d(download->mapTo(window_.get(), QPoint()), download->size());
  const QRect c(check->mapTo(window_.get(), QPoint()), check->size());
  EXPECT_GE(c.left(), d.right());
  EXPECT_TRUE(c.top() < d.bottom() && c.bottom() > d.top());
  EXPECT_TRUE(check->parentWidget()->parentWidget()->rect().contains(check->parentWidget()->geometry()));

  // A line whose price is no number and which names no picture.
  exporting::FieldValues v;
  v[0] = text::gbk("纯棉T恤");
  v[3] = "0";
  v[7] = "abc";
  v[9] = "3";
  const fs::path csv = local_.dir / "别人的.csv";
  test_support::writeFile(csv, exporting::buildFieldRules().csvHeader + exporting::csvLine(v));
  runtime::setOpenFileChooser([&](const std::string&) { return csv.string(); });

  // The report is read and closed from within its own loop, as a user would.
  QString title, summary, lines;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* report = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!report || !title.isEmpty()) return;
    title = report->windowTitle();
    summary = report->findChild<QLabel*>()->text();
    lines = report->findChild<QPlainTextEdit*>()->toPlainText();
    report->accept();
  });
  timer.start(20);
  click(control::kCheckCsv);
  ASSERT_TRUE(waitFor([&] { return !title.isEmpty(); }));
  EXPECT_EQ(title, QStringLiteral("检查CSV：别人的.csv"));
  EXPECT_EQ(summary, QStringLiteral("1 个问题，1 条提示"));
  EXPECT_TRUE(lines.startsWith(QStringLiteral("2\t宝贝价格\t"))) << lines.toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("2\t新图片\t"))) << lines.toStdString();
}

TEST_F(EntryPoints, TheClosingMessageOfAnExportWithPicturesLeftOutOffersToFetchThem) {
  const market::Item* item = nullptr;
  for (const market::Item& i : market::catalogue().items)
    if (!item && i.pictures >= 2) item = &i;
  ASSERT_TRUE(item);
  windowState().itemList().appendItem(
      {item->readTitle, item->price, market::itemAddress(*item, local_.server.hostPort()), {}, {}});
  local_.server.addRule({market::PageKind::Picture, item->id, 1, market::Failure::NotFound});

  // The closing box: its buttons read, then 补全图片 chosen.
  QStringList buttons;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !buttons.isEmpty()) return;
    QAbstractButton* fetch = nullptr;
    for (QAbstractButton* b : box->buttons()) {
      buttons << b->text();
      if (b->text() == QStringLiteral("补全图片")) fetch = b;
    }
    if (fetch) fetch->click();
  });
  timer.start(20);
  click(control::kDownload);
  ASSERT_TRUE(waitFor([&] { return !buttons.isEmpty(); }));
  EXPECT_TRUE(buttons.contains(QStringLiteral("补全图片")) && buttons.contains(QStringLiteral("确定")))
      << buttons.join(u'/').toStdString();

  // Told in the run log; the file then holds every picture and the check finds no problem.
  const auto logSays = [](const char* utf8) {
    const auto& log = windowState().runLog();
    for (int i = 0; i < log.lineCount(); ++i)
      if (text::contains(log.lineText(i), text::gbk(utf8))) return true;
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return logSays("补全图片结束"); }));
  EXPECT_TRUE(logSays("宝贝图片已补全：第1张"));
  EXPECT_TRUE(logSays("补全图片结束：补全1张；检查没有发现问题。"));
  const auto findings =
      exporting::checkCsvFile(local_.csvPath.string(), exporting::pictureFolderFor(local_.csvPath.string()));
  ASSERT_TRUE(findings);
  for (const exporting::Finding& f : *findings) EXPECT_FALSE(exporting::isProblem(f.kind));
}

}  // namespace
