#include "export/export_files.h"

#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

ExportFileLock::Taken ExportFileLock::take(const std::string& csvPath) {
  release();
  const std::string path = csvPath + ".lock";
  // The file locked must still be the one at the path: a holder that ended removed it, and the
  // next export locks a new one there.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Taken::kFailed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      ::close(fd);
      return held ? Taken::kHeld : Taken::kFailed;
    }
    struct stat locked {}, named {};
    if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_ino == named.st_ino &&
        locked.st_dev == named.st_dev) {
      fd_ = fd;
      path_ = path;
      return Taken::kYes;
    }
    ::close(fd);
  }
  return Taken::kFailed;
}

void ExportFileLock::release() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());  // while still held, so nobody locks the file being removed
  ::close(fd_);
  fd_ = -1;
}

}  // namespace luxi::exporting
