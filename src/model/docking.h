#pragma once
// Where the category window docks: beside the main window's left edge, overlapping it by 2 pixels,
// 88 pixels below its top. Pure arithmetic in integer screen pixels, so it is tested without
// windows; the window applies the result.

#include <optional>

namespace luxi::model {

struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct DockPlacement {
  ScreenPoint category;            // top-left of the category window
  std::optional<int> mainWindowX;  // the main window's new left, when it must move right
};

// Nothing when the category window is hidden (it stays where it is). When the docked place would
// start left of the screen, the main window moves right by as much; its move docks again, and the
// category window then ends at left 0.
std::optional<DockPlacement> dockPlacement(bool categoryVisible, ScreenPoint mainWindow,
                                           int categoryWidth);

}  // namespace luxi::model
