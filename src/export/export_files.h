#pragma once
// The files of an export run: the CSV file and the picture files. Each write reports whether every
// byte reached the file, so a full disk is never taken for success.

#include <cstdint>
#include <optional>
#include <string>

namespace luxi::exporting {

// Creates the file or replaces its whole content.
bool writeWholeFile(const std::string& path, const std::string& bytes);

// Appends to an existing file, opened afresh for each call (never created, never held open), so
// other programs may read it while a run goes on. An append that fails leaves the file exactly as
// it was before it (cut back to its former length), so the file never ends in a torn line. On
// success `formerLength`, when given, receives that length, to take the append back later.
bool appendToFile(const std::string& path, const std::string& bytes,
                  std::uintmax_t* formerLength = nullptr);

// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Cuts a file back to its first `length` bytes. False when it cannot.
bool cutFileTo(const std::string& path, std::uintmax_t length);

// One export per file at a time: an advisory lock (flock) on "<csv>.lock" beside the CSV. The
// system releases it when the holding process ends, however it ends, so a lock file left behind
// never blocks; a release removes the file.
class ExportFileLock {
 public:
  enum class Taken { kYes, kHeld, kFailed };  // held: another export has the file
  ExportFileLock() = default;
  ~ExportFileLock() { release(); }
  ExportFileLock(const ExportFileLock&) = delete;
  ExportFileLock& operator=(const ExportFileLock&) = delete;

  Taken take(const std::string& csvPath);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace luxi::exporting
