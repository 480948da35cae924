#pragma once
// The "导出设置…" dialog: the export rules the window's exports use, with a preview of one row,
// kept in the user's settings and saved to or loaded from a rules file (the file luxi export
// --rules reads).

#include <QDialog>

#include <string>

#include "export/export_rules.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace luxi::model {
class WindowState;
}

namespace luxi::gui {

// The row the preview shows: a title and a price as the item list holds them (GBK).
struct PreviewRow {
  std::string title;
  std::string price;
};

class ExportSettingsDialog : public QDialog {
 public:
  ExportSettingsDialog(const exporting::ExportRules& rules, PreviewRow row, QWidget* parent = nullptr);

  // The rules the dialog shows; nothing while a replacement line is wrong (the preview says which).
  std::optional<exporting::ExportRules> rules() const;
  void showRules(const exporting::ExportRules& rules);
  // The preview's text: old → new price and title, or what is wrong.
  QString previewText() const;

  // Writes the shown rules as a rules file / shows those of one. Empty on success, else what went
  // wrong (Chinese).
  QString saveTo(const QString& path) const;
  QString loadFrom(const QString& path);

  // Takes the shown rules for the window's exports and keeps them in the settings.
  void accept() override;

 private:
  void updatePreview();

  PreviewRow row_;
  QDoubleSpinBox* markup_;
  QDoubleSpinBox* add_;
  QComboBox* rounding_;
  QCheckBox* setStock_;
  QSpinBox* stock_;
  QPlainTextEdit* replacements_;
  QCheckBox* removeKeeper_;
  QCheckBox* clearShopCategories_;
  QLabel* preview_;
  QPushButton* ok_;
  bool showing_ = false;
};

// The rules kept in the user's settings, read into the window's export at start-up.
void loadExportRulesFromSettings();

// Adds the "导出设置…" button to `row` (the entry points right of 按钮下载) and reads the kept
// rules; the button opens the dialog on the item list's first selected row (or its first row).
QPushButton* addExportSettingsButton(QBoxLayout* row, model::WindowState& state);

}  // namespace luxi::gui
