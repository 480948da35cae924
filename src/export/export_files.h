#pragma once
// The files of an export run: the CSV file and the picture files. Each write reports whether every
// byte reached the file, so a full disk is never taken for success.

#include <string>

namespace luxi::exporting {

// Creates the file or replaces its whole content.
bool writeWholeFile(const std::string& path, const std::string& bytes);

// Appends to an existing file, opened afresh for each call (never created, never held open), so
// other programs may read it while a run goes on. An append that fails leaves the file exactly as
// it was before it (cut back to its former length), so the file never ends in a torn line.
bool appendToFile(const std::string& path, const std::string& bytes);

}  // namespace luxi::exporting
