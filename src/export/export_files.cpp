#include "export/export_files.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace luxi::exporting {

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out.good();
}

bool appendToFile(const std::string& path, const std::string& bytes, std::uintmax_t* formerLength) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  if (std::fseek(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    return false;
  }
  const long before = std::ftell(f);
  bool ok = before >= 0 && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  // A full disk stops the write part-way: cut the fragment off, so the file holds whole lines only.
  if (!ok && before >= 0) cutFileTo(path, static_cast<std::uintmax_t>(before));
  if (ok && formerLength) *formerLength = static_cast<std::uintmax_t>(before);
  return ok;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool cutFileTo(const std::string& path, std::uintmax_t length) {
  std::error_code ec;
  std::filesystem::resize_file(path, length, ec);
  return !ec;
}

}  // namespace luxi::exporting
