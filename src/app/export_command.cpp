#include "app/export_command.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "export/export_run.h"
#include "export/field_rules.h"
#include "export/link_adding.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "text/gbk.h"

namespace luxi::app {
namespace {

namespace control = shell::control;

constexpr const char* kUsage =
    "Usage: luxi export --links TEXT --out FILE.csv [--log FILE] [--retries N]\n"
    "\n"
    "Exports items into a bulk-upload CSV file (GBK) with their pictures in a folder beside it,\n"
    "as the window's export does, without a display.\n"
    "\n"
    "  --links TEXT   item links or ids, as pasted into the links box: every run of 10 or 11\n"
    "                 digits is an item id. @FILE reads the text from FILE, - from standard input.\n"
    "  --out FILE.csv the CSV file to write (replaced); pictures go into FILE/ beside it.\n"
    "  --log FILE     also save the run log to FILE, as the window's 保存日志 does.\n"
    "  --retries N    give an item up after N failed downloads (default 5; 0 retries forever).\n"
    "\n"
    "Progress and the run log go to standard error. Ctrl-C stops: the items in progress are\n"
    "finished and written, then the program exits.\n"
    "Exit status: 0 every item written; 1 items not written, or no item found; 2 wrong usage.\n"
    "LUXI_MARKETPLACE=host:port points the program at another marketplace server.\n";

std::atomic<bool> interrupted{false};
void onInterrupt(int) { interrupted = true; }

struct Options {
  std::string links;
  std::string out;
  std::string log;
  int retries = 5;
};

int usageError(const std::string& message) {
  std::cerr << "luxi export: " << message << "\n\n" << kUsage;
  return 2;
}

bool readLinks(const std::string& arg, std::string& links) {
  if (arg == "-") {
    links.assign(std::istreambuf_iterator<char>(std::cin), {});
    return true;
  }
  if (!arg.empty() && arg[0] == '@') {
    std::ifstream in(arg.substr(1), std::ios::binary);
    if (!in) return false;
    links.assign(std::istreambuf_iterator<char>(in), {});
    return true;
  }
  links = arg;
  return true;
}

// 0 when parsed, else the exit status to end with.
int parse(int argc, char** argv, Options& o) {
  bool haveLinks = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return -1;
    }
    if (i + 1 >= argc) return usageError("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--links") {
      if (!readLinks(value, o.links)) return usageError("cannot read " + value.substr(1));
      haveLinks = true;
    } else if (arg == "--out") {
      o.out = value;
    } else if (arg == "--log") {
      o.log = value;
    } else if (arg == "--retries") {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || n < 0 || n > 1000000) return usageError("--retries takes a whole number");
      o.retries = static_cast<int>(n);
    } else {
      return usageError("unknown option " + arg);
    }
  }
  if (!haveLinks) return usageError("--links is required");
  if (o.out.empty()) return usageError("--out is required");
  if (o.out.size() < 5 || o.out.compare(o.out.size() - 4, 4, ".csv") != 0)
    return usageError("--out must name a .csv file");
  return 0;
}

// The links box text is what a user would paste; the program's texts are GBK.
std::string boxText(const std::string& links) {
  // Links are ASCII; other text may be UTF-8 from a terminal or GBK from a saved box. Only the
  // digits matter, so either converts safely.
  return text::gbk(links);
}

class Progress {
 public:
  explicit Progress(int total) : total_(total), tty_(isatty(STDERR_FILENO) == 1) {}

  void update(int written, const std::string& title) {
    if (tty_) {
      const int width = 30;
      const int filled = total_ > 0 ? width * written / total_ : width;
      std::string bar(static_cast<std::size_t>(filled), '#');
      bar.resize(width, '.');
      std::cerr << "\r\033[K[" << bar << "] " << written << "/" << total_ << "  "
                << text::utf8FromGbk(title).substr(0, 60) << std::flush;
    } else if (written != lastWritten_) {
      std::cerr << "progress " << written << "/" << total_ << "\n";
    }
    lastWritten_ = written;
  }
  // Clears the bar before a line of its own is printed.
  void clearLine() {
    if (tty_) std::cerr << "\r\033[K";
  }
  void finish() {
    if (tty_) std::cerr << "\n";
  }

 private:
  int total_;
  bool tty_;
  int lastWritten_ = -1;
};

}  // namespace

int runExportCommand(int argc, char** argv) {
  Options options;
  if (const int status = parse(argc, argv, options)) return status < 0 ? 0 : status;

  shell::createSharedState();
  exporting::setUpFieldRules();
  shell::setMessageHandler([](const std::string& message, const std::string&) {
    std::cerr << text::utf8FromGbk(message) << "\n";
  });

  auto& window = shell::windowState();
  if (exporting::addLinks(boxText(options.links)) == 0) {
    if (window.itemList().rowCount() == 0) std::cerr << "luxi export: no item found\n";
    return 1;
  }

  exporting::setExportPolicy({options.retries, [](int row) {
                                std::cerr << "given up: "
                                          << text::utf8FromGbk(shell::windowState().itemList().text(
                                                 row, shell::ItemList::kLink))
                                          << "\n";
                              }});
  std::signal(SIGINT, onInterrupt);
  if (!exporting::startExport(options.out)) return 1;

  Progress progress(window.itemList().rowCount());
  int printedLines = 0;
  bool stopRequested = false;
  for (;;) {
    if (interrupted && !stopRequested) {
      stopRequested = true;
      progress.clearLine();
      std::cerr << "stopping: finishing the items in progress\n";
      exporting::stopExport();
    }
    auto& log = window.runLog();
    for (; printedLines < log.lineCount(); ++printedLines) {
      progress.clearLine();
      std::cerr << text::utf8FromGbk(log.lineText(printedLines)) << "\n";
    }
    const auto report = exporting::exportReport();
    progress.update(report.written, window.caption(control::kStatusLabel));
    if (!report.running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  progress.finish();

  const auto report = exporting::exportReport();
  if (!options.log.empty()) {
    std::ofstream out(options.log, std::ios::binary | std::ios::trunc);
    out << window.runLog().savedText();
    if (!out.good()) std::cerr << "luxi export: cannot write " << options.log << "\n";
  }
  std::cerr << report.written << " of " << window.itemList().rowCount() << " items written to "
            << options.out << "\n";
  return report.completed ? 0 : 1;
}

}  // namespace luxi::app
