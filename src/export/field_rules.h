#pragma once
// The fixed vocabulary of the bulk-upload CSV layout: the 40 column names and the field rule
// table, whose line i gives the pattern for column i (sub-match 1 of its first match on an item
// page is the column's starting value).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace luxi::exporting {

inline constexpr int kColumnCount = 40;

// Column 1's pattern: the item's name. Item pages are also recognised and named by it.
inline constexpr std::string_view kTitlePattern = R"~(class="tb-detail-hd.*?h3>(.*?)<\/h3>)~";

// The CSV header and the 40 field patterns (index 0 is column 1; an empty pattern: no rule).
struct FieldRules {
  std::string csvHeader;
  std::vector<std::string> patterns;
};

// The field rule table: 40 lines "name=pattern" joined by CR LF, no line break at the end (GBK).
const std::string& fieldRuleTable();

// The CSV header and the 40 field patterns, built from the table.
FieldRules buildFieldRules();

// The program's field rules: written once by the start-up worker, read by every export. Never
// null; empty until set up.
std::shared_ptr<const FieldRules> fieldRules();
// Builds the program's field rules; the start-up worker runs this.
void setUpFieldRules();

}  // namespace luxi::exporting
