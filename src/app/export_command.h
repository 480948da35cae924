#pragma once
// `luxi export`: the links-to-CSV job of the window, without a display.

#include <string>

namespace luxi::app {

// The usage text of `luxi export`, in the user's language, as `luxi export --help` prints it.
std::string exportUsage();

// Runs `luxi export ARGS...` (argv[0] is "export") and returns the process exit status: 0 every
// row written; 1 rows not written, no item found, or the log not saved; 2 wrong usage. The caller
// ends the program with it through runtime::endProgram, so workers still busy are not waited for.
int runExportCommand(int argc, char** argv);

}  // namespace luxi::app
