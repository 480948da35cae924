#pragma once
// `luxi export`: the links-to-CSV job of the window, without a display.

namespace luxi::app {

// Runs `luxi export ARGS...` (argv[0] is "export"); returns the process exit status:
// 0 every row written, 1 rows not written or no item found, 2 wrong usage.
int runExportCommand(int argc, char** argv);

}  // namespace luxi::app
