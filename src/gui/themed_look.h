#pragma once

namespace luxi::gui {

// Turns on the flat themed look for every window of the application, those that exist and those
// made later: the Fusion style with a style sheet whose frames use the colour RGB(198,197,215).
// Needs the QApplication; applying it again changes nothing.
void applyThemedLook();

}  // namespace luxi::gui
