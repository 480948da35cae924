#pragma once
// `luxi history`: what the shop history remembers, read from its file alone (no network).

namespace luxi::app {

const char* historyUsage();

// Runs `luxi history ARGS...` (argv[0] is "history") and returns the exit status: 0 done; 1 no
// such shop, or the history could not be read or written; 2 wrong usage.
int runHistoryCommand(int argc, char** argv);

}  // namespace luxi::app
