#include "export/csv_line.h"

#include "text/text.h"

namespace luxi::exporting {

std::string csvCell(std::string_view value) {
  std::string s = text::replaceAll(value, "\\", "");
  // Any line break, paired or lone, would split the record for the upload tool.
  s = text::replaceAll(s, "\r\n", " ");
  s = text::replaceAll(s, "\r", " ");
  s = text::replaceAll(s, "\n", " ");
  if (text::contains(s, ",") || text::contains(s, "\"")) s = "\"" + text::replaceAll(s, "\"", "\"\"") + "\"";
  s += ',';
  return s;
}

std::string csvLine(const FieldValues& values) {
  std::string line;
  for (const std::string& v : values) line += csvCell(v);
  line += "\r\n";
  return line;
}

}  // namespace luxi::exporting
