#include "gui/themed_look.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>

namespace luxi::gui {
namespace {

// Colour scheme 3: light blue-grey faces framed in RGB(198,197,215). Scroll bar handles and
// selected rows keep the contrast of a desktop theme, so a seller finds their place and their
// selection in a list of a thousand rows.
const char kStyleSheet[] = R"(
QPushButton, QToolButton {
  border: 1px solid rgb(198, 197, 215);
  border-radius: 2px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fcfcff, stop:1 #e6e6f0);
  padding: 0px 2px;
}
QPushButton:hover, QToolButton:hover { background: #eef0fb; }
QPushButton:pressed, QToolButton:pressed { background: #d9d9e8; }
QPushButton:disabled { color: #a0a0ac; background: #f2f2f6; }
QToolButton { border: none; padding: 0px; margin: 0px; background: transparent; }
QToolButton:hover { background: #e6e6f2; }
QLineEdit, QPlainTextEdit, QTreeView {
  border: 1px solid rgb(198, 197, 215);
  background: white;
  selection-background-color: #3874d8;
  selection-color: white;
}
QScrollBar { background: #ececf2; border: none; margin: 0px; }
QScrollBar:vertical { width: 14px; border-left: 1px solid rgb(198, 197, 215); }
QScrollBar:horizontal { height: 14px; border-top: 1px solid rgb(198, 197, 215); }
QScrollBar::handle { background: #85859b; border-radius: 3px; margin: 2px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::handle:hover { background: #6e6e86; }
QScrollBar::handle:pressed { background: #5a5a72; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QGroupBox {
  border: 1px solid rgb(198, 197, 215);
  border-radius: 2px;
  margin-top: 8px;
}
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0px 3px; }
QTabWidget::pane { border: 1px solid rgb(198, 197, 215); top: -1px; background: #f7f7fa; }
QTabBar::tab {
  border: 1px solid rgb(198, 197, 215);
  border-bottom: none;
  padding: 2px 10px;
  margin-right: 1px;
  background: #ececf3;
}
QTabBar::tab:selected { background: #f7f7fa; }
QHeaderView::section {
  border: none;
  border-right: 1px solid rgb(198, 197, 215);
  border-bottom: 1px solid rgb(198, 197, 215);
  background: #f3f3f8;
  padding: 1px 4px;
}
)";

}  // namespace

void applyThemedLook() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app->setStyle(fusion);
  // A CJK font, so the captions fit the designed sizes on any machine that has one installed.
  const QString family = QStringLiteral("WenQuanYi Micro Hei");
  if (QFontDatabase::families().contains(family)) {
    QFont font(family);
    font.setPixelSize(12);
    QApplication::setFont(font);
  }
  app->setStyleSheet(QString::fromUtf8(kStyleSheet));
}

}  // namespace luxi::gui
