/*
 * Edits the export rules in a dialog and keeps them in the user's settings. The constructor builds
 * one widget per rule and fills them through showRules, and rules() reads them back, giving
 * nothing while a replacement line fails to parse. Every widget change runs updatePreview, which
 * applies the read rules to one title and price and shows old and new. accept hands the rules to
 * the window's exports and stores them as rules-file text, which loadExportRulesFromSettings reads
 * back when addExportSettingsButton adds the button. saveTo and loadFrom write and read that same
 * text through files.
 */
#include "gui/export_settings.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QSpinBox>

#include <cmath>

#include "gui/qt_text.h"
#include "model/window_state.h"
#include "text/gbk.h"

namespace luxi::gui {
namespace {

using exporting::ExportRules;
using exporting::RuleError;

// Key under which accept stores the rules text and loadExportRulesFromSettings reads it back.
const QString kRulesSetting = QStringLiteral("exportRules");

// Organization and application are both "luxi", so every call opens the same settings store.
QSettings userSettings() { return QSettings(QStringLiteral("luxi"), QStringLiteral("luxi")); }

// A row to show when the list is empty: one that every kind of rule changes.
PreviewRow exampleRow() { return {text::gbk("正品 纯棉短袖T恤 包邮"), "59.00"}; }

// Formats a value rounded to hundredths with exactly two decimals, e.g. 12.3 gives h = 1230 and
// "12.30". The sign is prefixed separately because a / 100 loses it between -1 and 0: -0.05 gives
// h = -5, a = 5 and "-0.05".
std::string hundredthsText(double v) {
  const long h = std::lround(v * 100);
  std::string s = h < 0 ? "-" : "";
  const long a = std::labs(h);
  return s + std::to_string(a / 100) + "." + std::to_string(a % 100 / 10) + std::to_string(a % 10);
}

}  // namespace

ExportSettingsDialog::ExportSettingsDialog(const ExportRules& rules, PreviewRow row, QWidget* parent)
    : QDialog(parent), row_(row.title.empty() && row.price.empty() ? exampleRow() : std::move(row)) {
  setObjectName(QStringLiteral("导出设置"));
  setWindowTitle(QStringLiteral("导出设置"));
  auto* form = new QFormLayout;
  markup_ = new QDoubleSpinBox;
  markup_->setObjectName(QStringLiteral("加价百分比"));
  markup_->setRange(-100, 10000);
  markup_->setDecimals(2);
  markup_->setSuffix(QStringLiteral(" %"));
  form->addRow(QStringLiteral("加价："), markup_);
  add_ = new QDoubleSpinBox;
  add_->setObjectName(QStringLiteral("加价金额"));
  add_->setRange(-100000, 100000);
  add_->setDecimals(2);
  add_->setSuffix(QStringLiteral(" 元"));
  form->addRow(QStringLiteral("再加："), add_);
  rounding_ = new QComboBox;
  rounding_->setObjectName(QStringLiteral("价格取整"));
  // The item order must match the PriceRounding values, since showRules and rules() cast between
  // index and enum directly.
  rounding_->addItems({QStringLiteral("到分（不变）"), QStringLiteral("到元（四舍五入）"), QStringLiteral("尾数 .90")});
  form->addRow(QStringLiteral("取整："), rounding_);
  auto* stockRow = new QHBoxLayout;
  // While unchecked, rules() leaves stock empty and the spin box's value is ignored.
  setStock_ = new QCheckBox(QStringLiteral("改为"));
  setStock_->setObjectName(QStringLiteral("改库存"));
  stock_ = new QSpinBox;
  stock_->setObjectName(QStringLiteral("库存"));
  stock_->setRange(0, 999999);
  stockRow->addWidget(setStock_);
  stockRow->addWidget(stock_, 1);
  form->addRow(QStringLiteral("库存："), stockRow);
  replacements_ = new QPlainTextEdit;
  replacements_->setObjectName(QStringLiteral("替换"));
  replacements_->setPlaceholderText(QStringLiteral("每行一条：查找=>替换（替换为空即删去），如\n正品=>\n包邮=>满99包邮"));
  // Tab moves focus instead of putting a tab into a replacement line.
  replacements_->setTabChangesFocus(true);
  form->addRow(QStringLiteral("替换名称和描述中的文字："), replacements_);
  removeKeeper_ = new QCheckBox(QStringLiteral("去掉描述中掌柜的话（掌柜 '…'说：…）"));
  removeKeeper_->setObjectName(QStringLiteral("去掉掌柜的话"));
  form->addRow(removeKeeper_);
  clearShopCategories_ = new QCheckBox(QStringLiteral("清空店铺类目"));
  clearShopCategories_->setObjectName(QStringLiteral("清空店铺类目"));
  form->addRow(clearShopCategories_);
  preview_ = new QLabel;
  preview_->setObjectName(QStringLiteral("标签导出预览"));
  preview_->setTextFormat(Qt::PlainText);  // titles come from pages
  preview_->setWordWrap(true);
  form->addRow(QStringLiteral("预览："), preview_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // Kept so updatePreview can disable OK while a replacement line is wrong.
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  auto* load = buttons->addButton(QStringLiteral("从文件载入…"), QDialogButtonBox::ActionRole);
  auto* save = buttons->addButton(QStringLiteral("保存到文件…"), QDialogButtonBox::ActionRole);
  // Goes to the overriding accept, which leaves the dialog open when the rules cannot be read.
  connect(buttons, &QDialogButtonBox::accepted, this, &ExportSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(load, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("载入导出规则"), {},
                                                      QStringLiteral("导出规则 (*.txt);;所有文件 (*)"));
    // A cancelled file dialog gives an empty path and leaves the dialog as it was; a failed load
    // is shown as a warning and the dialog stays open.
    if (path.isEmpty()) return;
    if (const QString error = loadFrom(path); !error.isEmpty())
      QMessageBox::warning(this, QStringLiteral("信息："), error);
  });
  connect(save, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存导出规则"), QStringLiteral("导出规则.txt"),
                                                      QStringLiteral("导出规则 (*.txt)"));
    if (path.isEmpty()) return;
    if (const QString error = saveTo(path); !error.isEmpty())
      QMessageBox::warning(this, QStringLiteral("信息："), error);
  });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // Every widget's change signal leads to updatePreview, so the preview and OK always follow the
  // current input.
  const auto changed = [this] { updatePreview(); };
  connect(markup_, &QDoubleSpinBox::valueChanged, this, changed);
  connect(add_, &QDoubleSpinBox::valueChanged, this, changed);
  connect(rounding_, &QComboBox::currentIndexChanged, this, changed);
  connect(setStock_, &QCheckBox::toggled, this, changed);
  connect(stock_, &QSpinBox::valueChanged, this, changed);
  connect(replacements_, &QPlainTextEdit::textChanged, this, changed);
  connect(removeKeeper_, &QCheckBox::toggled, this, changed);
  connect(clearShopCategories_, &QCheckBox::toggled, this, changed);
  // Called last, after all connections, so the first fill ends with exactly one preview.
  showRules(rules);
}

void ExportSettingsDialog::showRules(const ExportRules& rules) {
  // Each setter below fires a change signal; with showing_ set, updatePreview ignores them and
  // runs once at the end, not on half-old values.
  showing_ = true;
  // Basis points become percent with two decimals: 1250 shows as 12.50 %.
  markup_->setValue(static_cast<double>(rules.markupBasisPoints) / 100);
  add_->setValue(static_cast<double>(rules.addCents) / 100);
  rounding_->setCurrentIndex(static_cast<int>(rules.rounding));
  setStock_->setChecked(rules.stock.has_value());
  stock_->setValue(static_cast<int>(rules.stock.value_or(0)));
  QStringList lines;
  // Each replacement becomes one "find=>replace" line, the form rules() parses back through
  // setRule "replace".
  for (const auto& r : rules.replacements) lines << fromUtf8(r.find + "=>" + r.replace);
  replacements_->setPlainText(lines.join(QLatin1Char('\n')));
  removeKeeper_->setChecked(rules.removeKeeper);
  clearShopCategories_->setChecked(rules.clearShopCategories);
  showing_ = false;
  updatePreview();
}

// Builds fresh rules from the widgets. Markup and amount go to setRule as two-decimal text. Blank
// lines are skipped, and the first rejected replacement line makes the result empty.
std::optional<ExportRules> ExportSettingsDialog::rules() const {
  ExportRules r;
  exporting::setRule(r, "markup", hundredthsText(markup_->value()));
  exporting::setRule(r, "add", hundredthsText(add_->value()));
  r.rounding = static_cast<exporting::PriceRounding>(rounding_->currentIndex());
  if (setStock_->isChecked()) r.stock = stock_->value();
  for (const QString& line : replacements_->toPlainText().split(QLatin1Char('\n'))) {
    if (line.isEmpty()) continue;
    if (exporting::setRule(r, "replace", line.toStdString()) != RuleError::none) return std::nullopt;
  }
  r.removeKeeper = removeKeeper_->isChecked();
  r.clearShopCategories = clearShopCategories_->isChecked();
  return r;
}

QString ExportSettingsDialog::previewText() const { return preview_->text(); }

void ExportSettingsDialog::updatePreview() {
  if (showing_) return;
  const auto r = rules();
  // OK is enabled exactly when the rules read.
  ok_->setEnabled(r.has_value());
  if (!r) {
    // Finds the first rejected line with a fresh probe per line, counting blank lines so the
    // number matches the editor: if the blank second line is followed by a rejected third one,
    // wrong is 3.
    const QStringList lines = replacements_->toPlainText().split(QLatin1Char('\n'));
    int wrong = 0;
    for (int i = 0; i < lines.size() && !wrong; ++i) {
      ExportRules probe;
      if (!lines[i].isEmpty() && exporting::setRule(probe, "replace", lines[i].toStdString()) != RuleError::none)
        wrong = i + 1;
    }
    preview_->setText(QStringLiteral("替换第%1行有误：").arg(wrong) + fromUtf8(exporting::ruleErrorWords(RuleError::replace)));
    return;
  }
  // Only the title (field 0) and price (field 7) are filled; applyRules changes v in place, and
  // the preview reads both fields back after it.
  exporting::FieldValues v;
  v[0] = row_.title;
  v[7] = row_.price;
  const exporting::RowRuled ruled = exporting::applyRules(*r, v);
  QString text = QStringLiteral("价格：") + fromGbk(row_.price) + QStringLiteral(" → ") + fromGbk(v[7]) +
                 QStringLiteral("\n名称：") + fromGbk(row_.title) + QStringLiteral(" → ") + fromGbk(v[0]);
  if (ruled.titleCut) text += QStringLiteral("（超过60字节，已截短）");
  preview_->setText(text);
}

// With unreadable rules it returns without closing. Otherwise the window's exports take the rules
// before the settings keep them as rules-file text.
void ExportSettingsDialog::accept() {
  const auto r = rules();
  if (!r) return;
  exporting::setWindowRules(*r);
  userSettings().setValue(kRulesSetting, fromUtf8(exporting::rulesFileText(*r)));
  QDialog::accept();
}

QString ExportSettingsDialog::saveTo(const QString& path) const {
  const auto r = rules();
  // Unreadable rules give the preview's text as the error, which names the wrong line.
  if (!r) return preview_->text();
  const std::string text = exporting::rulesFileText(*r);
  // A failed open, a failed write or a failed commit all report the file's error string.
  QSaveFile file(path);  // whole or not at all
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
      !file.commit())
    return QStringLiteral("无法写入文件“%1”：%2").arg(path, file.errorString());
  return {};
}

// Reads into a separate ExportRules and calls showRules only on success, so a bad file leaves
// every widget as it was. readRulesText sets line to the line it stopped at, which the message
// reports.
QString ExportSettingsDialog::loadFrom(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("无法读取文件“%1”：%2").arg(path, file.errorString());
  const QByteArray bytes = file.readAll();
  ExportRules r;
  int line = 0;
  if (const RuleError e = exporting::readRulesText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), r, line);
      e != RuleError::none)
    return QStringLiteral("文件“%1”第%2行：").arg(path).arg(line) + fromUtf8(exporting::ruleErrorWords(e));
  showRules(r);
  return {};
}

void loadExportRulesFromSettings() {
  // An absent key gives an empty string, read like any other text; on any error the window's rules
  // stay as they were.
  const std::string text = userSettings().value(kRulesSetting).toString().toStdString();
  ExportRules r;
  int line = 0;
  // Settings written by this dialog always read back; anything else is left for none.
  if (exporting::readRulesText(text, r, line) == RuleError::none) exporting::setWindowRules(r);
}

QPushButton* addExportSettingsButton(QBoxLayout* row, model::WindowState& state) {
  // The kept rules are loaded once, when the button is added.
  loadExportRulesFromSettings();
  auto* button = new QPushButton(QStringLiteral("导出设置…"));
  button->setObjectName(QStringLiteral("按钮导出设置"));
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);  // as tall as 按钮下载
  row->addWidget(button);
  QObject::connect(button, &QPushButton::clicked, button, [button, &state] {
    const model::ItemList& items = state.itemList();
    const std::vector<int> selected = items.selectedRows();
    // The first selected row, else row 0 if the list has rows, else -1, which leaves PreviewRow
    // empty so the dialog shows its example row.
    const int r = !selected.empty() ? selected.front() : items.rowCount() > 0 ? 0 : -1;
    PreviewRow row;
    if (r >= 0) row = {items.text(r, model::ItemList::kTitle), items.text(r, model::ItemList::kPrice)};
    // A modal dialog on the stack, opened on the window's current rules; only its accept changes
    // them.
    ExportSettingsDialog dialog(exporting::windowRules(), row, button->window());
    dialog.exec();
  });
  return button;
}

}  // namespace luxi::gui
