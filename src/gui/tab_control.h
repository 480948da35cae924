#pragma once
// The tab control 选择夹1. The window's layout gives the positions of the controls on its pages
// relative to the tab control itself, tab row included, as the system's designer does; this tab
// control keeps them there whatever height the tab row gets from the style and font.

#include <QPointer>
#include <QRect>
#include <QTabWidget>

#include <utility>
#include <vector>

namespace luxi::gui {

class TabControl : public QTabWidget {
  Q_OBJECT

 public:
  using QTabWidget::QTabWidget;

  // Puts `control`, a child of one of the pages, at `rect` in the tab control's coordinates.
  void place(QWidget* control, QRect rect);

 protected:
  bool event(QEvent* event) override;

 private:
  void placeAll();

  std::vector<std::pair<QPointer<QWidget>, QRect>> placed_;
};

}  // namespace luxi::gui
