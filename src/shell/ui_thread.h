#pragma once
// Running a step on the UI thread: the window's events (tree selection, message boxes) run there even
// when a worker raises them, and the worker goes on once the step is done.
//
// Never call this while holding a lock that the UI thread may take: the caller waits for the UI
// thread.

#include <functional>

namespace luxi::shell {

// Runs `step` on the UI thread and returns when it has run. Runs it directly when called on the UI
// thread, or when no runner is installed (headless, tests).
void runOnUiThread(const std::function<void()>& step);

// Installs the runner (the Qt window installs one); an empty function removes it.
void setUiThreadRunner(std::function<void(const std::function<void()>&)> runner);

}  // namespace luxi::shell
