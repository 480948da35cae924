#pragma once
// The two pictures of the toggle button 超级按钮左右, GIF images of 12 x 20 pixels stored in the
// program. The button's picture tells the category window's state, and the toggle compares it byte
// for byte with the hidden-side picture.

#include <string>

namespace luxi::model {

// A small triangle pointing left: shown while the category window is hidden.
const std::string& hiddenSidePicture();
// A small triangle pointing right: shown while the category window is visible.
const std::string& shownSidePicture();

}  // namespace luxi::model
