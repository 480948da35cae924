#pragma once
// `luxi history`: what the shop history remembers, read from its file alone (no network); and the
// start of the history's writer for the window and the other commands.

#include <string>

namespace luxi::app {

// The usage text of `luxi history` in the user's language, as `luxi history --help` prints it.
std::string historyUsage();

// Starts the program's history writer on the user's history file (LUXI_HISTORY_FILE, else
// history.sqlite in the user's data folder): what it has to tell becomes run log lines, and the program's end waits for
// what is still being written.
void startHistoryRecorder();

// At a command's end: writes what the history writer still holds, keeps what the history could
// not take in its journal, and tells how many such records there are, after `command` ("luxi
// export"). 1 when there were any (the next --new would offer their items again), else 0.
int closeHistoryRecorder(const std::string& command);

// Runs `luxi history ARGS...` (argv[0] is "history") and returns the exit status: 0 done; 1 no
// such shop, or the history could not be read or written; 2 wrong usage.
int runHistoryCommand(int argc, char** argv);

}  // namespace luxi::app
