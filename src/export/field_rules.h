#pragma once
// The fixed vocabulary of the bulk-upload CSV layout: the 40 column names and the field rule
// table, whose line i gives the pattern for column i (sub-match 1 of its first match on an item
// page is the column's starting value).

#include <string>

#include "model/shared_state.h"

namespace luxi::exporting {

inline constexpr int kColumnCount = 40;

// The field rule table: 40 lines "name=pattern" joined by CR LF, no line break at the end (GBK).
const std::string& fieldRuleTable();

// The CSV header and the 40 field patterns, built from the table.
model::FieldRules buildFieldRules();

// Builds the field rules into the shared state; the start-up worker runs this.
void setUpFieldRules();

}  // namespace luxi::exporting
