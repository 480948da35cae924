#pragma once
// What the command line's jobs share: standard error as one console for run log lines, messages and
// a progress bar, and Ctrl-C heard by a signal watcher instead of a handler.

#include <memory>
#include <mutex>
#include <string>

#include "web/wake_signal.h"

namespace luxi::app {

// Everything a command prints to standard error goes through here, from any thread: the run log
// lines as they appear, messages, and the progress bar (a terminal) or progress lines.
class Console {
 public:
  static Console& instance();

  // A line of its own (UTF-8). Run log lines not shown yet come first, so that a message follows
  // the log line of the same event.
  void line(const std::string& utf8);
  void showNewLogLines();
  // On a terminal: the bar line `utf8Status` (already cut to fit), redrawn when it changed.
  void status(const std::string& utf8Status);
  // Items written of total, and the title (GBK) of the item being downloaded.
  void progress(int written, int total, const std::string& gbkTitle);
  // A progress text of one line (UTF-8): the bar on a terminal, else a line whenever it changed.
  void progressText(const std::string& utf8);
  // The bar is done with: later lines start on a clean line.
  void endStatus();
  bool isTerminal() const { return tty_; }

 private:
  Console();
  static void put(const std::string& s);
  void clearBar();
  void redrawBar();
  void printNewLogLines();

  std::mutex mutex_;
  const bool tty_;
  bool barShown_ = false;
  std::string bar_;
  int printedLogLines_ = 0;
  int lastWritten_ = -1;
  std::string lastText_;
};

// A text (GBK, or UTF-8 already when `fromGbk` is false) as one cell of a tab-separated output
// line: UTF-8, with no tab, line break or other control character (each made a space).
std::string tsvCell(const std::string& value, bool fromGbk = true);

// The start of a command's job, before any thread of it: Ctrl-C blocked and watched, the history
// recorder started, and every message the window would show in a box printed as a line of its own.
void startCommand();

// ---- Ctrl-C ----
// SIGINT is blocked in every thread and taken by one watcher with sigwait, so no download is ever
// cut short by a signal handler and the steps it sets off run as ordinary code. A job goes through
// stages (listing a shop, then exporting it); in each, the first Ctrl-C is for the job to act on
// and the second ends the program at once.

// Before any thread starts: the threads inherit the mask.
void blockInterrupts();
void watchInterrupts();
// A Ctrl-C came in the current stage.
bool interrupted();
// The next stage begins: Ctrl-C counts afresh.
void newInterruptStage();

// The one wait of a command's main loop: raised at every Ctrl-C and by the work the loop watches
// (a crawl's watcher), so the loop wakes for what changed instead of looking at intervals.
web::WakeSignal& commandWake();
// The same, for work that holds its watcher while raising it (a crawl, an export run): the wake
// lives as long as the process, so the handle owns nothing.
std::shared_ptr<web::WakeSignal> commandWatcher();

}  // namespace luxi::app
