#pragma once
// `luxi list`: a shop's items, as the window's 不分类查 and 分类查 list them, without a display.

#include <string>

namespace luxi::app {

// The usage text of `luxi list`, in the user's language, as `luxi list --help` prints it.
std::string listUsage();

// Runs `luxi list ARGS...` (argv[0] is "list") and returns the process exit status: 0 the whole
// shop listed; 1 no shop found, the block page, an unknown category, the listing stopped or pages
// given up (the items found are still printed), or the output not written; 2 wrong usage. The
// caller ends the program with it through runtime::endProgram.
int runListCommand(int argc, char** argv);

}  // namespace luxi::app
