#pragma once
// Names of the picture files of an export run: 25 characters of "0"-"9" and "a"-"z", a digit as
// likely as a letter, unique within the run.

#include <string>

#include "shell/shared_state.h"

namespace luxi::exporting {

std::string randomPictureName();

// Draws names until one is new to `used`, adds it there and returns it.
std::string claimPictureName(shell::TextSet& used);

}  // namespace luxi::exporting
