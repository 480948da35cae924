/*
 * Computes where the category window docks, given the main window's position.
 */
#include "model/docking.h"

namespace luxi::model {

std::optional<DockPlacement> dockPlacement(bool categoryVisible, ScreenPoint mainWindow,
                                           int categoryWidth) {
  if (!categoryVisible) return std::nullopt;
  DockPlacement placement;
  placement.category = {mainWindow.x - categoryWidth + 2, mainWindow.y + 88};
  // Example: main x 100, width 300 gives -198, so the main window moves to 298, which then docks
  // at 0.
  if (placement.category.x < 0) placement.mainWindowX = mainWindow.x - placement.category.x;
  return placement;
}

}  // namespace luxi::model
