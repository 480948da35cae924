#pragma once
// Reading an export file back, for the tests: its header line, then each line as its cells with the
// quoting undone.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace luxi::test_support {

// A file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The export file read back: the header, then the item lines. A line is 40 cells, each followed
// by a comma, then CR LF; a cell with a comma or a quote is quoted with inner quotes doubled.
struct ExportFile {
  std::string header;
  std::vector<std::vector<std::string>> lines;
  bool wellFormed = true;  // every line complete: 40 cells and CR LF
};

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
  while (i < bytes.size()) {
    std::vector<std::string> cells;
    bool lineEnded = false;
    while (i < bytes.size() && !lineEnded) {
      std::string cell;
      if (bytes[i] == '"') {
        for (++i; i < bytes.size(); ++i) {
          if (bytes[i] != '"') {
            cell += bytes[i];
          } else if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
            cell += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        }
      } else {
        while (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\r') cell += bytes[i++];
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
