// The "导出设置…" dialog on Qt's offscreen platform: its preview, its rules file and the settings
// that keep the rules for the window's exports.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include "gui/export_settings.h"
#include "gui/main_window.h"
#include "gui/qt_text.h"
#include "model/window_state.h"
#include "text/gbk.h"

using namespace luxi;
using namespace luxi::gui;
using exporting::ExportRules;
using text::gbk;

namespace {

class ExportSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    // The user's own settings stay untouched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
    // Clears the rules the window's exports use, so rules accepted in one test do not carry into
    // the next.
    exporting::setWindowRules({});
  }
  QTemporaryDir scratch;
};

// Applies each key and value through setRule in the order given, failing the test on any pair it
// rejects; a key such as replace may appear more than once, and each line is kept.
ExportRules rulesOf(std::initializer_list<std::pair<const char*, const char*>> settings) {
  ExportRules r;
  for (const auto& [key, value] : settings) EXPECT_EQ(exporting::setRule(r, key, value), exporting::RuleError::none);
  return r;
}

TEST_F(ExportSettings, PreviewShowsTheRowBeforeAndAfterAsTheRulesChange) {
  ExportSettingsDialog dialog(rulesOf({{"markup", "100"}, {"replace", "正品 =>"}}), {gbk("正品 短袖 包邮"), "59.00"});
  // A markup of 100 doubles 59.00 to 118.00, and a replace rule with an empty right side drops 正品
  // together with the space after it.
  EXPECT_EQ(dialog.previewText(), QStringLiteral("价格：59.00 → 118.00\n名称：正品 短袖 包邮 → 短袖 包邮"));
  // Changing a control updates the preview at once, before the dialog is accepted.
  dialog.findChild<QDoubleSpinBox*>(QStringLiteral("加价金额"))->setValue(0.05);
  dialog.findChild<QComboBox*>(QStringLiteral("价格取整"))->setCurrentIndex(2);
  EXPECT_TRUE(dialog.previewText().startsWith(QStringLiteral("价格：59.00 → 118.90\n"))) << dialog.previewText().toStdString();

  // A wrong replacement line is named, and the rules cannot be taken until it is mended.
  auto* replacements = dialog.findChild<QPlainTextEdit*>(QStringLiteral("替换"));
  replacements->setPlainText(QStringLiteral("正品=>\n包邮"));
  // The second line has no =>, so the preview names it instead of showing the row, and rules()
  // yields nothing while the error stands.
  EXPECT_TRUE(dialog.previewText().startsWith(QStringLiteral("替换第2行有误"))) << dialog.previewText().toStdString();
  EXPECT_FALSE(dialog.rules());
  // Thirty 衣 make the replaced name longer than 60 bytes, so the preview notes that it was cut
  // short.
  replacements->setPlainText(QStringLiteral("正品=>\n包邮=>" ) + QString(30, QChar(0x8863)));  // 衣
  EXPECT_TRUE(dialog.previewText().endsWith(QStringLiteral("（超过60字节，已截短）"))) << dialog.previewText().toStdString();

  // An empty list shows an example row.
  ExportSettingsDialog example({}, {});
  EXPECT_TRUE(example.previewText().contains(QStringLiteral(" → "))) << example.previewText().toStdString();
}

TEST_F(ExportSettings, RulesFileSavedAndLoadedAndWrongLinesNamed) {
  const ExportRules rules = rulesOf({{"markup", "-12.5"}, {"add", "3"}, {"round", "yuan"}, {"stock", "20"},
                                     {"replace", "正品=>"}, {"replace", "包邮=>满99包邮"}, {"remove-keeper", "yes"}});
  ExportSettingsDialog dialog(rules, {});
  const QString path = scratch.filePath(QStringLiteral("规则.txt"));
  // saveTo and loadFrom return an empty string on success and an error text otherwise.
  ASSERT_EQ(dialog.saveTo(path), QString());
  ExportSettingsDialog other({}, {});
  ASSERT_EQ(other.loadFrom(path), QString());
  EXPECT_EQ(other.rules(), rules);

  // The first line is valid, but the second gives stock a value that is not a number; the error
  // names that line and the field.
  std::ofstream(scratch.filePath(QStringLiteral("bad.txt")).toStdString()) << "markup = 5\nstock = many\n";
  EXPECT_TRUE(other.loadFrom(scratch.filePath(QStringLiteral("bad.txt"))).contains(QStringLiteral("第2行：库存")));
  EXPECT_EQ(other.rules(), rules);  // a wrong file changes nothing shown
  EXPECT_FALSE(other.loadFrom(scratch.filePath(QStringLiteral("none.txt"))).isEmpty());
}

TEST_F(ExportSettings, TakenRulesGoToTheWindowsExportAndOutliveTheRun) {
  const ExportRules rules = rulesOf({{"markup", "10"}, {"clear-shop-categories", "yes"}});
  ExportSettingsDialog dialog(rules, {});
  // Accepting hands the rules to the window's exports and also writes them to the scratch
  // settings.
  dialog.accept();
  EXPECT_EQ(exporting::windowRules(), rules);
  exporting::setWindowRules({});
  // Reads the rules back from the settings file that SetUp pointed at the temporary folder.
  loadExportRulesFromSettings();  // as the next start of the window does
  EXPECT_EQ(exporting::windowRules(), rules);
}

TEST_F(ExportSettings, TheButtonSitsRightOf按钮下载InTheWindow) {
  model::WindowState state;
  MainWindow window(state);
  window.show();  // lays the row out
  auto* download = window.findChild<QPushButton*>(fromUtf8(model::control::kDownload));
  auto* settings = window.findChild<QPushButton*>(QStringLiteral("按钮导出设置"));
  ASSERT_TRUE(download && settings);
  EXPECT_EQ(settings->text(), QStringLiteral("导出设置…"));
  auto* group = qobject_cast<QWidget*>(download->parent());
  // Maps the button into the download button's parent, so both rectangles share one coordinate
  // system before their edges are compared.
  const QRect at(settings->mapTo(group, QPoint(0, 0)), settings->size());
  EXPECT_GE(at.left(), download->geometry().right());
  EXPECT_LE(at.right(), group->width());
  EXPECT_TRUE(at.top() < download->geometry().bottom() && at.bottom() > download->geometry().top());
}

}  // namespace
