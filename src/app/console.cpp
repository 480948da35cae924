#include "app/console.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "app/history_command.h"
#include "app/language.h"
#include "model/run_log.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "runtime/release.h"
#include "text/gbk.h"

namespace luxi::app {
namespace {

// The display columns of a GBK text: one per single byte, two per double-byte character, which is
// also its byte count. Cuts `gbkText` to at most `columns` without splitting a character.
std::string cutToColumns(const std::string& gbkText, std::size_t columns) {
  std::size_t i = 0, used = 0;
  while (i < gbkText.size()) {
    const auto c = static_cast<unsigned char>(gbkText[i]);
    std::size_t bytes = 1, width = 1;
    if (c >= 0x80) {
      // GB18030 four-byte characters have a digit as their second byte.
      const bool four = i + 1 < gbkText.size() && gbkText[i + 1] >= '0' && gbkText[i + 1] <= '9';
      bytes = four ? 4 : 2;
      width = 2;
    }
    if (used + width > columns || i + bytes > gbkText.size()) break;
    i += bytes;
    used += width;
  }
  return gbkText.substr(0, i);
}

// UTF-8 text for the terminal: control characters (C0 and DEL, and C1 written as two bytes, which
// some terminals obey too) made spaces; line breaks kept only when asked for. Titles and links in
// messages come from pages and from the user's links.
std::string forTerminal(const std::string& utf8, bool keepLineBreaks) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      out += ' ';
      ++i;
    } else if ((c < 0x20 && !(keepLineBreaks && c == '\n')) || c == 0x7F) {
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::size_t terminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

}  // namespace

// ---- Standard error ----

Console& Console::instance() {
  static auto* console = new Console;  // workers may print while the process ends
  return *console;
}

Console::Console() : tty_(isatty(STDERR_FILENO) == 1) {}

void Console::line(const std::string& utf8) {
  std::lock_guard lock(mutex_);
  clearBar();
  printNewLogLines();
  put(forTerminal(utf8, true) + "\n");
  redrawBar();
}

void Console::showNewLogLines() {
  std::lock_guard lock(mutex_);
  if (model::windowState().runLog().lineCount() <= printedLogLines_) return;
  clearBar();
  printNewLogLines();
  redrawBar();
}

void Console::status(const std::string& utf8Status) {
  std::lock_guard lock(mutex_);
  if (!tty_) return;
  const std::string shown = forTerminal(utf8Status, false);
  if (barShown_ && shown == bar_) return;
  bar_ = shown;
  barShown_ = true;
  put("\r\033[K" + bar_);
}

void Console::progress(int written, int total, const std::string& gbkTitle) {
  showNewLogLines();
  if (!tty_) {
    std::lock_guard lock(mutex_);
    if (written != lastWritten_)
      put(Cli::say("progress %1/%2", {std::to_string(written), std::to_string(total)}) + "\n");
    lastWritten_ = written;
    return;
  }
  constexpr int kBarWidth = 24;
  const int filled = total > 0 ? kBarWidth * written / total : 0;
  std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                    std::to_string(written) + "/" + std::to_string(total);
  const std::size_t columns = terminalColumns() - 1;  // the last column would wrap the line
  if (!gbkTitle.empty() && bar.size() + 2 < columns)
    bar += "  " + text::utf8FromGbk(cutToColumns(gbkTitle, columns - bar.size() - 2));
  status(bar);
}

void Console::progressText(const std::string& utf8) {
  showNewLogLines();
  if (tty_) return status(utf8);
  std::lock_guard lock(mutex_);
  const std::string shown = forTerminal(utf8, true);
  if (shown != lastText_) put(shown + "\n");
  lastText_ = shown;
}

void Console::endStatus() {
  std::lock_guard lock(mutex_);
  clearBar();
  barShown_ = false;
}

void Console::put(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

void Console::clearBar() {
  if (tty_ && barShown_) put("\r\033[K");
}

void Console::redrawBar() {
  if (tty_ && barShown_) put(bar_);
}

void Console::printNewLogLines() {
  const model::RunLog& log = model::windowState().runLog();
  for (const int count = log.lineCount(); printedLogLines_ < count; ++printedLogLines_)
    put(forTerminal(text::utf8FromGbk(log.lineText(printedLogLines_)), false) + "\n");
}

// ---- Ctrl-C ----

namespace {

std::atomic<int> interrupts{0};
std::atomic<int> stageStart{0};  // the count of interrupts when the current stage began

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void blockInterrupts() {
  const sigset_t set = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watchInterrupts() {
  std::thread([] {
    const sigset_t set = interruptSignals();
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      const bool first = interrupts.fetch_add(1) + 1 - stageStart.load() < 2;
      commandWake().raise();
      if (first) continue;
      std::fputs(("\n" + Cli::say("luxi: interrupted again, ending at once") + "\n").c_str(), stderr);
      runtime::endProgram(1);
    }
  }).detach();
}

bool interrupted() { return interrupts.load() > stageStart.load(); }

void newInterruptStage() { stageStart = interrupts.load(); }

void startCommand() {
  blockInterrupts();
  watchInterrupts();
  startHistoryRecorder();
  runtime::setMessageHandler([](const std::string& message, const std::string&) {
    Console::instance().line(text::utf8FromGbk(message));
  });
}

web::WakeSignal& commandWake() {
  static auto* wake = new web::WakeSignal;  // workers may raise it after main's statics are gone
  return *wake;
}

std::shared_ptr<web::WakeSignal> commandWatcher() { return {std::shared_ptr<void>(), &commandWake()}; }

std::string tsvCell(const std::string& value, bool fromGbk) {
  return forTerminal(fromGbk ? text::utf8FromGbk(value) : value, false);
}

}  // namespace luxi::app
