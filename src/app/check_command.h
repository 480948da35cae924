#pragma once
// `luxi check`: names every problem of a bulk-upload CSV by its line before it is uploaded, from the
// file, its pictures and its export record alone (no network unless it fetches the pictures left
// out first).

#include <string>

namespace luxi::app {

// The usage text of `luxi check` in the user's language, as `luxi check --help` prints it.
std::string checkUsage();

// Runs `luxi check ARGS...` (argv[0] is "check") and returns the exit status: 0 no problem (notices
// aside), 1 problems, 2 the file cannot be read or wrong usage.
// With --fetch-missing it first fetches the pictures the export record says were left out.
int runCheckCommand(int argc, char** argv);

// Binds 按钮检查CSV: a CSV file chosen in the file dialog is checked off the UI thread and its
// findings shown in a report, in Chinese.
void registerCheckCommands();

}  // namespace luxi::app
