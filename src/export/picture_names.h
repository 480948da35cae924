#pragma once
// Names of the picture files of an export run: 25 characters of "0"-"9" and "a"-"z", a digit as
// likely as a letter, unique within the run.

#include <string>
#include <string_view>
#include <vector>

#include "model/shared_state.h"

namespace luxi::exporting {

std::string randomPictureName();

// Draws names until one is new to `used`, adds it there and returns it.
std::string claimPictureName(model::TextSet& used);

// The 新图片 entry of the picture `name` (its file is name + ".tbi") kept as the item's picture
// `index` (0 for the first, the main picture).
std::string pictureEntry(const std::string& name, int index);

// The picture names of a 新图片 cell, in order: the name before the first colon of each entry.
std::vector<std::string> pictureEntryNames(std::string_view cell);

}  // namespace luxi::exporting
