#pragma once
// The release at exit: the steps that must run however the program ends (save the cookie store,
// close idle connections), run once, by the first of a normal end, a closed window or Ctrl-C.

#include <functional>

namespace luxi::runtime {

// Adds a step to the release at exit (for example: save the cookie store).
void onRelease(std::function<void()> step);
// Runs the release steps; only the first call does anything. Returns whether this call ran them.
bool releaseAtExit();
// Runs the release at exit and ends the process with `code`, at once. Running workers are not
// waited for, and no destructor they may still use runs.
[[noreturn]] void endProgram(int code = 0);

}  // namespace luxi::runtime
