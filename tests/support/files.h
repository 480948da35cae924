#pragma once
// A test's whole-file reads and writes, as bytes.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace luxi::test_support {

// A file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the file or replaces its whole content.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace luxi::test_support
