#include "app/export_command.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "export/export_run.h"
#include "export/field_rules.h"
#include "export/link_adding.h"
#include "shell/run_log.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "text/gbk.h"

namespace luxi::app {
namespace {

namespace control = shell::control;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: luxi export --links TEXT --out FILE.csv [--log FILE] [--retries N]\n"
    "\n"
    "Exports items into a bulk-upload CSV file (GBK) with their pictures in a folder beside it,\n"
    "as the window's \"添加链接\" and \"下载这些宝贝为CSV文件\" do, without a display: the same five\n"
    "workers, the same run log lines and the same messages.\n"
    "\n"
    "  --links TEXT    the text you would paste into the links box: every run of 10 or 11 digits\n"
    "                  is an item id, so whole item links, bare ids, one per line or all on one\n"
    "                  line will do. --links @FILE reads the text from FILE, --links - from\n"
    "                  standard input.\n"
    "  --out FILE.csv  the CSV file to write, replaced if it exists. The pictures go into the\n"
    "                  folder FILE beside it; .tbi files of an earlier run there are removed.\n"
    "  --log FILE      also save the run log to FILE when the program ends, as the window's\n"
    "                  \"保存日志\" does: GBK, one \"N：text\" line per log line, CR LF line ends.\n"
    "  --retries N     give an item up after N failed downloads of its pages (default 5; the\n"
    "                  pause between tries of an item doubles from 1 second). 0 retries until\n"
    "                  stopped, as the window does.\n"
    "  -h, --help      print this text.\n"
    "\n"
    "While it runs, standard error shows a progress bar (items written / total, the item being\n"
    "downloaded) when it is a terminal, plain \"progress N/TOTAL\" lines otherwise, and every run\n"
    "log line and every message the window would show in a box.\n"
    "\n"
    "Ctrl-C acts as the \"停止\" button: the items being downloaded are finished and written, then\n"
    "the program ends; a second Ctrl-C ends it at once. Ctrl-C while the links are being added\n"
    "ends the program at once.\n"
    "\n"
    "Exit status: 0 every item was written; 1 items not written (given up, stopped, the file\n"
    "could not be written), no item found, or the log not saved; 2 wrong usage.\n"
    "\n"
    "Environment: LUXI_MARKETPLACE=host:port points the program at another marketplace server,\n"
    "such as the local one of tools/market; LUXI_COOKIE_FILE names the cookie file to use instead\n"
    "of the user's own.\n";

constexpr int kPollMs = 100;

// ---- Standard error ----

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

std::size_t terminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

// Everything the command prints to standard error goes through here, from any thread: the run
// log lines as they appear, messages, and the progress bar (a terminal) or progress lines.
class Console {
 public:
  static Console& instance() {
    static auto* console = new Console;  // workers may print while the process ends
    return *console;
  }

  // A line of its own (UTF-8). Run log lines not shown yet come first, so that a message follows
  // the log line of the same event.
  void line(const std::string& utf8) {
    std::lock_guard lock(mutex_);
    clearBar();
    printNewLogLines();
    put(utf8 + "\n");
    redrawBar();
  }

  void showNewLogLines() {
    std::lock_guard lock(mutex_);
    if (shell::windowState().runLog().lineCount() <= printedLogLines_) return;
    clearBar();
    printNewLogLines();
    redrawBar();
  }

  // On a terminal: the bar line `utf8Status` (already cut to fit), redrawn when it changed.
  void status(const std::string& utf8Status) {
    std::lock_guard lock(mutex_);
    if (!tty_ || (barShown_ && utf8Status == bar_)) return;
    bar_ = utf8Status;
    barShown_ = true;
    put("\r\033[K" + bar_);
  }

  // Items written of total, and the title (GBK) of the item being downloaded.
  void progress(int written, int total, const std::string& gbkTitle) {
    showNewLogLines();
    if (!tty_) {
      std::lock_guard lock(mutex_);
      if (written != lastWritten_)
        put("progress " + std::to_string(written) + "/" + std::to_string(total) + "\n");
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

  // The bar is done with: later lines start on a clean line.
  void endStatus() {
    std::lock_guard lock(mutex_);
    clearBar();
    barShown_ = false;
  }

  bool isTerminal() const { return tty_; }

 private:
  Console() : tty_(isatty(STDERR_FILENO) == 1) {}

  static void put(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
  }
  void clearBar() {
    if (tty_ && barShown_) put("\r\033[K");
  }
  void redrawBar() {
    if (tty_ && barShown_) put(bar_);
  }
  void printNewLogLines() {
    const shell::RunLog& log = shell::windowState().runLog();
    for (const int count = log.lineCount(); printedLogLines_ < count; ++printedLogLines_)
      put(text::utf8FromGbk(log.lineText(printedLogLines_)) + "\n");
  }

  std::mutex mutex_;
  const bool tty_;
  bool barShown_ = false;
  std::string bar_;
  int printedLogLines_ = 0;
  int lastWritten_ = -1;
};

// ---- Ctrl-C ----

// SIGINT is blocked in every thread and taken by one watcher with sigwait, so no download is ever
// cut short by a signal handler and the steps it sets off run as ordinary code.
std::atomic<int> interrupts{0};

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

// Before any thread starts: the threads inherit the mask.
void blockInterrupts() {
  const sigset_t set = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The first Ctrl-C is for the main loop to act on; the second ends the program at once.
void watchInterrupts() {
  std::thread([] {
    const sigset_t set = interruptSignals();
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (interrupts.fetch_add(1) == 0) continue;
      std::fputs("\nluxi export: interrupted again, ending at once\n", stderr);
      shell::endProgram(1);
    }
  }).detach();
}

bool interrupted() { return interrupts.load() > 0; }

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs)); }

// ---- Arguments ----

struct Options {
  std::string links;
  std::string out;
  std::string log;
  int retries = 5;
};

int usageError(const std::string& message) {
  std::cerr << "luxi export: " << message << "\n"
            << "Usage: luxi export --links TEXT --out FILE.csv [--log FILE] [--retries N]\n"
            << "luxi export --help tells more.\n";
  return 2;
}

bool readLinks(const std::string& arg, std::string& links) {
  if (arg == "-") {
    links.assign(std::istreambuf_iterator<char>(std::cin), {});
    return !std::cin.bad();
  }
  if (!arg.empty() && arg[0] == '@') {
    std::ifstream in(arg.substr(1), std::ios::binary);
    if (!in) return false;
    links.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
  }
  links = arg;
  return true;
}

// The picture folder is the CSV path without ".csv", so that part must be there, and a name
// before it: "dir/.csv" would make the folder "dir/" itself.
bool isCsvPath(const std::string& path) {
  if (exporting::pictureFolderFor(path).empty()) return false;
  std::string suffix = path.substr(path.size() - 4);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".csv";
}

enum class Parsed { kRun, kHelp, kWrong };

Parsed parse(int argc, char** argv, Options& o, int& status) {
  bool haveLinks = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << std::flush;
      return Parsed::kHelp;
    }
    std::string value;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (arg == "--links" || arg == "--out" || arg == "--log" || arg == "--retries") {
      if (i + 1 >= argc) return status = usageError(arg + " needs a value"), Parsed::kWrong;
      value = argv[++i];
    }
    if (arg == "--links") {
      if (!readLinks(value, o.links))
        return status = usageError("cannot read the links from " + value), Parsed::kWrong;
      haveLinks = true;
    } else if (arg == "--out") {
      o.out = value;
    } else if (arg == "--log") {
      if (value.empty()) return status = usageError("--log needs a file name"), Parsed::kWrong;
      o.log = value;
    } else if (arg == "--retries") {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || n < 0 || n > 1000000)
        return status = usageError("--retries takes a whole number from 0"), Parsed::kWrong;
      o.retries = static_cast<int>(n);
    } else {
      return status = usageError("unknown argument " + arg), Parsed::kWrong;
    }
  }
  if (!haveLinks) return status = usageError("--links is required"), Parsed::kWrong;
  if (o.out.empty()) return status = usageError("--out is required"), Parsed::kWrong;
  if (!isCsvPath(o.out))
    return status = usageError("--out must name a file ending in .csv"), Parsed::kWrong;
  return Parsed::kRun;
}

// ---- The run ----

// The links box holds GBK text. What comes from a terminal or a file is mostly UTF-8; only the
// digit runs matter, and they come through the conversion unchanged whatever the text was.
std::string boxText(const std::string& links) { return text::gbk(links); }

// The title of the item being downloaded, from the status label's progress text
// "正在下载：<title>  <row>/<total>"; empty when the label shows something else.
std::string currentTitle() {
  static const std::string kDownloading = text::gbk("正在下载：");
  const std::string caption = shell::windowState().caption(control::kStatusLabel);
  if (caption.rfind(kDownloading, 0) != 0) return {};
  const auto numbers = caption.rfind("  ");
  if (numbers == std::string::npos || numbers < kDownloading.size()) return {};
  return caption.substr(kDownloading.size(), numbers - kDownloading.size());
}

// Writes the run log to `file` as the window's save-log does; an empty log gives an empty file,
// so the file never shows the log of an earlier run. False when it could not be written.
bool saveRunLog(const std::string& file) {
  switch (shell::saveLog(shell::windowState().runLog(), file)) {
    case shell::SaveOutcome::Saved:
      return true;
    case shell::SaveOutcome::NothingToSave: {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      return out.good();
    }
    case shell::SaveOutcome::Failed:
      break;
  }
  return false;
}

// Ends with `status`, saving the log first when asked to; a log not saved makes the status 1.
int finish(const Options& o, int status) {
  Console::instance().endStatus();
  if (!o.log.empty() && !saveRunLog(o.log)) {
    Console::instance().line("luxi export: cannot write the log file " + o.log);
    return 1;
  }
  return status;
}

struct LinkAdding {
  std::atomic<bool> done{false};
  std::atomic<int> added{0};
};

// Link adding on a worker of its own, as the window's button runs it, so that Ctrl-C is heard.
// Returns the rows added, or -1 when interrupted.
int addLinks(const std::string& links) {
  auto job = std::make_shared<LinkAdding>();
  std::thread([job, box = boxText(links)] {
    try {
      job->added = exporting::addLinks(box);
    } catch (...) {
      // A worker never takes the program down; no row added is reported as such.
    }
    job->done = true;
  }).detach();

  Console& console = Console::instance();
  const shell::ItemList& items = shell::windowState().itemList();
  while (!job->done) {
    if (interrupted()) return -1;
    console.status("adding links: " + std::to_string(items.rowCount()) + " found");
    pause();
  }
  console.endStatus();
  return job->added;
}

}  // namespace

const char* exportUsage() { return kUsage; }

int runExportCommand(int argc, char** argv) {
  Options o;
  int status = 0;
  switch (parse(argc, argv, o, status)) {
    case Parsed::kHelp:
      return 0;
    case Parsed::kWrong:
      return status;
    case Parsed::kRun:
      break;
  }

  // Not before: Ctrl-C while `--links -` waits for its text ends the program the ordinary way.
  blockInterrupts();
  shell::createSharedState();
  watchInterrupts();
  exporting::setUpFieldRules();
  Console& console = Console::instance();
  shell::setMessageHandler(
      [](const std::string& message, const std::string&) { Console::instance().line(text::utf8FromGbk(message)); });

  shell::WindowState& window = shell::windowState();
  const int added = addLinks(o.links);
  if (added < 0) {
    console.endStatus();
    console.line("luxi export: stopped while adding links");
    return finish(o, 1);
  }
  const int total = window.itemList().rowCount();
  if (added == 0 || total == 0) {
    console.line("luxi export: no item found");
    return finish(o, 1);
  }
  console.line(std::to_string(total) + (total == 1 ? " item found" : " items found"));
  if (interrupted()) {
    console.line("luxi export: stopped before the export started");
    return finish(o, 1);
  }

  const int retries = o.retries;
  exporting::setExportPolicy({retries, [retries](int row) {
                                const shell::ItemList& items = shell::windowState().itemList();
                                Console::instance().line(
                                    "given up after " + std::to_string(retries) + " failed tries: " +
                                    text::utf8FromGbk(items.text(row, shell::ItemList::kTitle)) + "  " +
                                    items.text(row, shell::ItemList::kLink));
                              }});
  if (!exporting::startExport(o.out)) return finish(o, 1);

  bool stopping = false;
  exporting::ExportReport report;
  for (;;) {
    if (interrupted() && !stopping) {
      stopping = true;
      console.line("stopping: the items being downloaded are finished and written "
                   "(Ctrl-C again ends at once)");
      exporting::stopExport();
    }
    report = exporting::exportReport();
    console.progress(report.written, total, currentTitle());
    if (!report.running) break;
    pause();
  }
  console.showNewLogLines();
  console.endStatus();

  // Rows cannot be added during this run, so all of them written is the whole run written, even
  // when a stop came just as the last one was.
  const bool allWritten = report.completed || report.written >= total;
  std::string summary = "luxi export: " + std::to_string(report.written) + " of " + std::to_string(total) +
                        " items written to " + o.out;
  if (report.givenUp > 0) summary += ", " + std::to_string(report.givenUp) + " given up";
  if (stopping && !allWritten) summary += ", stopped";
  console.line(summary);
  return finish(o, allWritten ? 0 : 1);
}

}  // namespace luxi::app
