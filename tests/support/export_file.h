#pragma once
// Reading an export file back as the upload tool does, for the tests and the fuzz target: its
// header line, then each line as its cells with the quoting undone.

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace luxi::test_support {

// The export file read back: the header, then the item lines. A line is 40 cells, each followed
// by a comma, then CR LF; a cell with a comma or a quote is quoted with inner quotes doubled.
struct ExportFile {
  std::string header;
  std::vector<std::vector<std::string>> lines;
  // Every line complete: 40 cells and CR LF, and no other CR or LF anywhere, quoted or not (the
  // upload tool would start a new record there).
  bool wellFormed = true;
};

// The length of the GBK character at i: a first byte 0x81-0xFE with a second byte 0x40-0x7E or
// 0x80-0xFE is one character, any other byte stands alone. Kept apart from the program's own text
// operations on purpose: this is what the upload tool sees, whatever the program thinks.
inline std::size_t gbkCharacterLength(const std::string& bytes, std::size_t i) {
  if (i + 1 >= bytes.size()) return 1;
  const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
  const bool pair = first >= 0x81 && first <= 0xFE &&
                    ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE));
  return pair ? 2 : 1;
}

// Reads `bytes` a GBK character at a time, so that a comma, quote or line break is seen wherever a
// GBK reader sees one.
inline ExportFile readExportFile(const std::string& bytes) {
  ExportFile f;
  const std::size_t headerEnd = bytes.find("\r\n");
  if (headerEnd == std::string::npos) {
    f.header = bytes;
    f.wellFormed = false;
    return f;
  }
  f.header = bytes.substr(0, headerEnd + 2);
  std::size_t i = headerEnd + 2;
  // Takes the character at i into `cell`; false when it is a line break.
  const auto take = [&](std::string& cell) {
    if (bytes[i] == '\r' || bytes[i] == '\n') return false;
    const std::size_t n = gbkCharacterLength(bytes, i);
    cell.append(bytes, i, n);
    i += n;
    return true;
  };
  while (i < bytes.size()) {
    std::vector<std::string> cells;
    bool lineEnded = false;
    while (i < bytes.size() && !lineEnded) {
      std::string cell;
      if (bytes[i] == '"') {
        for (++i; i < bytes.size();) {
          if (bytes[i] != '"') {
            if (!take(cell)) {
              f.wellFormed = false;
              return f;
            }
          } else if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
            cell += '"';
            i += 2;
          } else {
            ++i;
            break;
          }
        }
      } else {
        while (i < bytes.size() && bytes[i] != ',' && take(cell)) {
        }
      }
      if (i >= bytes.size() || bytes[i] != ',') {
        f.wellFormed = false;
        return f;
      }
      ++i;
      cells.push_back(std::move(cell));
      if (bytes.compare(i, 2, "\r\n") == 0) {
        i += 2;
        lineEnded = true;
      }
    }
    if (!lineEnded || cells.size() != 40u) f.wellFormed = false;
    f.lines.push_back(std::move(cells));
  }
  return f;
}

}  // namespace luxi::test_support
