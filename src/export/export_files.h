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
// other programs may read it while a run goes on.
bool appendToFile(const std::string& path, const std::string& bytes);

// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Cuts a file back to its first `length` bytes. False when it cannot.
bool cutFileTo(const std::string& path, std::uintmax_t length);

}  // namespace luxi::exporting
