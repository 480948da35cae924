/*
 * Keeps each placed control at its rect in the tab control's coordinates by subtracting its page's
 * offset, and redoes this after any event that may move the pages.
 */
#include "gui/tab_control.h"

#include <QEvent>

namespace luxi::gui {

void TabControl::place(QWidget* control, QRect rect) {
  placed_.emplace_back(control, rect);
  placeAll();
}

bool TabControl::event(QEvent* event) {
  // The base class handles the event first, so the pages have their new place before the controls
  // are repositioned.
  const bool handled = QTabWidget::event(event);
  // These are the events after which the base class may have moved its pages.
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::LayoutRequest:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::Polish:
      placeAll();
      break;
    default:
      break;
  }
  return handled;
}

void TabControl::placeAll() {
  for (const auto& [control, rect] : placed_) {
    if (!control || !control->parentWidget()) continue;
    const QPoint pageOrigin = control->parentWidget()->mapTo(this, QPoint(0, 0));
    // For example, a page origin at (1,24) puts a rect starting at (10,40) at (9,16) on the page.
    control->setGeometry(rect.translated(-pageOrigin));
  }
}

}  // namespace luxi::gui
