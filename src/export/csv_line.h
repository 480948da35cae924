#pragma once
// One item's line of the bulk-upload CSV: 40 cells in column order, each followed by a comma, then
// CR LF. (The header line differs: no comma after its last name.)

#include <array>
#include <string>
#include <string_view>

#include "export/field_rules.h"

namespace luxi::exporting {

using FieldValues = std::array<std::string, kColumnCount>;  // index 0 is column 1

// A value as a CSV cell: backslashes removed, each CR LF pair and each lone CR or LF turned into a
// space, quoted (with inner quotes doubled) when it holds a comma or a double quote, then a comma.
// Respects two-byte characters: a 0x5C that is the second byte of a character is part of it and
// stays. A cell therefore never holds a line break, and its commas and quotes are always seen.
std::string csvCell(std::string_view value);

std::string csvLine(const FieldValues& values);

}  // namespace luxi::exporting
