#include "export/export_files.h"

#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace luxi::exporting {

// Straight to the system: a run writes five picture files per item, and a stream's buffer and
// locale cost more than the write itself. A write that stops short is taken up where it stopped.
bool writeWholeFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else ok = n < 0 && errno == EINTR;
  }
  return ::close(fd) == 0 && ok;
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
  // A read error (a folder opens like a file, then fails) throws from the stream buffer.
  try {
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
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
