#pragma once
// Running a step on the UI thread: the window's events (tree selection, message boxes) run there even
// when a worker raises them. runOnUiThread waits for the step (dialogs that answer the caller);
// postToUiThread hands it over and returns at once, so work never waits for the UI thread.
//
// Never call runOnUiThread while holding a lock that the UI thread may take, nor from work that
// others wait for: the caller waits for the UI thread.

#include <functional>

namespace luxi::runtime {

// Runs `step` on the UI thread and returns when it has run. Runs it directly when called on the UI
// thread, or when no runner is installed (headless, tests).
void runOnUiThread(const std::function<void()>& step);

// Runs `step` on the UI thread when it gets to it and returns at once; runs it directly when called
// on the UI thread, or when no poster is installed (headless, tests).
void postToUiThread(std::function<void()> step);

// Installs the runner (the Qt window installs one); an empty function removes it and the poster:
// without a window both run their steps directly.
void setUiThreadRunner(std::function<void(const std::function<void()>&)> runner);
// Installs the poster (the Qt window installs one); an empty function removes it.
void setUiThreadPoster(std::function<void(std::function<void()>)> poster);

}  // namespace luxi::runtime
