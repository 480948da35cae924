// What a whole export run costs: items of five pictures exported from the local marketplace, every
// reply held back by a fixed latency. Reports the wall time against the ideal of the five workers
// never idle (requests x latency / 5), the tail between the last line written and the run's end,
// the CPU per item (the program's and the marketplace's together, and the program's alone, also
// against the curl program's on the same requests right after the run), the program's peak memory
// in the run and the connections the marketplace accepted for it. The
// marketplace runs in a child process of its own, so the figures of this process are the
// program's alone (and the bench's one polling thread, whose CPU is taken off). A run
// is measured only when it wrote every line, every picture and reported completion; otherwise the
// program fails. Then link adding of 200 links, against the ideal of five readers never idle.
// With a handshake cost C the marketplace holds back the first reply on each new connection by
// C ms more, as a TCP (and TLS) handshake over the internet would; no ideal counts it. With C above
// 0 every run starts from no kept connection (a fresh pool), and fails unless it opened at least
// one connection per export worker.
//
// Usage: export_bench [--handshake-ms C] [latencyMs [items...]]
//        default: C 0, 20 200 2000, after a warm-up run; a run exports at most every item of five
//        pictures once (108 in the catalogue), as an export writes each item once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/export_run.h"
#include "export/field_rules.h"
#include "export/link_adding.h"
#include "load_average.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "text/gbk.h"
#include "text/pattern.h"
#include "web/connection_pool.h"

#ifndef LUXI_BUILD_TYPE
#define LUXI_BUILD_TYPE "unknown"
#endif

namespace {

using namespace luxi;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPictures = 5;
// Item page, its pictures, the description page and the item-info page.
constexpr int kRequestsPerItem = 1 + kPictures + 1 + 1;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// ---- process facts -------------------------------------------------------------------------

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

long maxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when missing.
long statusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

// Starts the peak RSS (VmHWM) afresh from the current RSS, so each run gets its own peak.
bool resetPeakRss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.close();
  return out.good();
}

double ownThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string firstLineWith(const char* file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return line.substr(std::min(line.size(), line.find(':') + 2));
  return "?";
}

void printMachine(int latencyMs, int handshakeMs) {
  utsname u{};
  uname(&u);
  std::printf("machine: %s, %u hardware threads, %ld MB memory; Linux %s\n",
              firstLineWith("/proc/cpuinfo", "model name").c_str(), std::thread::hardware_concurrency(),
              sysconf(_SC_PHYS_PAGES) / 1024 * sysconf(_SC_PAGESIZE) / 1024, u.release);
  std::printf("build: %s, gcc %s; load average at start: %s\n", LUXI_BUILD_TYPE, __VERSION__,
              bench::loadAverage().c_str());
  std::printf("marketplace: a child process, reply latency %d ms, handshake %d ms; %d export workers\n\n", latencyMs,
              handshakeMs, exporting::kExportWorkers);
}

// ---- the marketplace in a child process -------------------------------------------------------

// The local marketplace forked off before this process starts any thread, asked over a socket pair
// one line each way: its memory and CPU stay out of this process's figures.
class MarketProcess {
 public:
  struct Counts {
    std::size_t requests = 0, itemPages = 0, pictures = 0, descriptions = 0, infoPages = 0, connections = 0;
  };

  // False when the child could not start its marketplace.
  bool start(const market::Knobs& knobs) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close(pair[0]);
      serve(pair[1], knobs);
    }
    close(pair[1]);
    fd_ = pair[0];
    hostPort_ = ask("host");
    return !hostPort_.empty();
  }

  const std::string& hostPort() const { return hostPort_; }
  void clear() { ask("clear"); }
  void closeIdleConnections() { ask("close-idle"); }
  Counts counts() {
    Counts c;
    std::istringstream(ask("counts")) >> c.requests >> c.itemPages >> c.pictures >> c.descriptions >> c.infoPages >>
        c.connections;
    return c;
  }
  // The marketplace's CPU time so far, all its threads.
  double cpuSeconds() { return std::atof(ask("cpu").c_str()); }
  // The path and query of every request since the last clear, in order of arrival.
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    std::istringstream in(ask("targets"));
    for (std::string t; in >> t;) out.push_back(t);
    return out;
  }

  ~MarketProcess() {
    if (pid_ <= 0) return;
    ask("quit");
    close(fd_);
    waitpid(pid_, nullptr, 0);
  }

 private:
  [[noreturn]] static void serve(int fd, const market::Knobs& knobs) {
    market::Server server;
    const bool up = server.start(0) >= 0;
    if (up) server.setKnobs(knobs);
    for (std::string command; readLine(fd, command);) {
      std::string answer = "ok";
      if (command == "host") {
        answer = up ? server.hostPort() : "";
      } else if (command == "clear") {
        server.clearRequests();
        server.clearConnectionCount();
      } else if (command == "close-idle") {
        server.closeIdleConnections();
      } else if (command == "counts") {
        answer = std::to_string(server.count()) + " " + std::to_string(server.count(market::PageKind::Item)) + " " +
                 std::to_string(server.count(market::PageKind::Picture)) + " " +
                 std::to_string(server.count(market::PageKind::Description)) + " " +
                 std::to_string(server.count(market::PageKind::ItemInfo)) + " " +
                 std::to_string(server.connectionCount());
      } else if (command == "targets") {
        answer.clear();
        for (const market::LoggedRequest& r : server.requests()) answer += r.target + " ";
      } else if (command == "cpu") {
        answer = std::to_string(processCpuSeconds());
      } else if (command == "quit") {
        break;
      }
      answer += "\n";
      if (write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
      if (!up) break;
    }
    server.stop();
    _exit(0);
  }

  static bool readLine(int fd, std::string& line) {
    line.clear();
    for (char c; read(fd, &c, 1) == 1;) {
      if (c == '\n') return true;
      line += c;
    }
    return false;
  }

  std::string ask(const std::string& command) {
    const std::string line = command + "\n";
    std::string answer;
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || !readLine(fd_, answer)) return {};
    return answer;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string hostPort_;
};

// ---- the run ---------------------------------------------------------------------------------

struct Messages {
  std::mutex mutex;
  std::vector<std::string> texts;
};
Messages& messages() {
  static auto* m = new Messages;  // the handler may run on a worker while the program ends
  return *m;
}

std::vector<const market::Item*> fivePictureItems() {
  std::vector<const market::Item*> out;
  for (const auto& item : market::catalogue().items)
    if (item.pictures == kPictures) out.push_back(&item);
  return out;
}

struct Figures {
  int items = 0;
  std::size_t requests = 0, itemPages = 0, pictures = 0, descriptions = 0, infoPages = 0, connections = 0;
  double wall = 0, lastLine = 0, ideal = 0;
  double processCpu = 0, marketCpu = 0, pollCpu = 0;
  double curlCpu = -1;  // curl on the same requests right after the run; -1: not measured
  long peakRss = -1, rssBefore = -1, rssAfter = -1, maxRssBefore = 0, maxRssAfter = 0;
  std::vector<std::string> faults;  // why the run does not count; empty: it does
  std::vector<std::string> targets;  // the requests the marketplace saw
};

std::size_t countLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return static_cast<std::size_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

void check(Figures& f, bool ok, const std::string& fault) {
  if (!ok) f.faults.push_back(fault);
}

// `freshPool`: the run starts from no kept connection on either side, so a handshake cost is paid
// by this run and not left to the warm-up.
Figures exportItems(MarketProcess& marketplace, int count, int latencyMs, const fs::path& dir, bool freshPool) {
  Figures f;
  f.items = count;
  auto& list = model::windowState().itemList();
  auto& log = model::windowState().runLog();
  list.removeAll();
  log.clear();
  {
    std::lock_guard lock(messages().mutex);
    messages().texts.clear();
  }
  const fs::path csv = dir / "bench.csv";
  const fs::path pictureFolder = dir / "bench";
  std::error_code ec;
  fs::remove_all(pictureFolder, ec);  // outside the timing: the run itself would delete them one by one
  fs::remove(csv, ec);

  static const auto items = fivePictureItems();
  for (int i = 0; i < count; ++i) {
    const market::Item& item = *items[static_cast<std::size_t>(i) % items.size()];
    list.appendItem({item.title, item.price, market::itemAddress(item, marketplace.hostPort()), "", ""});
  }
  if (freshPool) {
    web::pool::closeIdle();
    marketplace.closeIdleConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // until the marketplace has closed them
  }
  marketplace.clear();

  check(f, resetPeakRss(), "the peak RSS could not be reset (/proc/self/clear_refs)");
  f.rssBefore = statusKb("VmRSS");
  f.maxRssBefore = maxRssKb();
  const double cpu0 = processCpuSeconds(), market0 = marketplace.cpuSeconds(),
               poll0 = ownThreadCpuSeconds();
  const auto t0 = Clock::now();
  const double ideal = static_cast<double>(count) * kRequestsPerItem * latencyMs / 1000.0 /
                       exporting::kExportWorkers;
  const auto giveUpAt = t0 + std::chrono::duration<double>(10 * ideal + 60);

  if (!exporting::startExport(csv.string())) {
    f.faults.push_back("the run did not start");
    return f;
  }
  Clock::time_point lastLine{};
  for (;;) {
    const auto report = exporting::exportReport();
    const auto now = Clock::now();
    if (lastLine == Clock::time_point{} && report.written >= count) lastLine = now;
    if (!report.running) break;
    if (now > giveUpAt) {
      f.faults.push_back("the run did not end in time; stopped");
      exporting::stopExport();
      while (exporting::exportReport().running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto t1 = Clock::now();
  f.processCpu = processCpuSeconds() - cpu0;
  f.marketCpu = marketplace.cpuSeconds() - market0;
  f.pollCpu = ownThreadCpuSeconds() - poll0;
  f.peakRss = statusKb("VmHWM");
  f.rssAfter = statusKb("VmRSS");
  f.maxRssAfter = maxRssKb();
  f.wall = secondsBetween(t0, t1);
  f.lastLine = lastLine == Clock::time_point{} ? f.wall : secondsBetween(t0, lastLine);

  const MarketProcess::Counts counts = marketplace.counts();
  f.targets = marketplace.targets();
  f.requests = counts.requests;
  f.connections = counts.connections;
  check(f, !freshPool || f.connections >= static_cast<std::size_t>(exporting::kExportWorkers),
        "only " + std::to_string(f.connections) + " new connections: the run reused kept ones");
  f.itemPages = counts.itemPages;
  f.pictures = counts.pictures;
  f.descriptions = counts.descriptions;
  f.infoPages = counts.infoPages;
  f.ideal = static_cast<double>(f.requests) * latencyMs / 1000.0 / exporting::kExportWorkers;

  // A run that did not export everything measures nothing.
  const auto report = exporting::exportReport();
  const auto n = static_cast<std::size_t>(count);
  check(f, report.completed, "the run did not report completion");
  check(f, report.written == count && report.givenUp == 0,
        "written " + std::to_string(report.written) + ", given up " + std::to_string(report.givenUp));
  check(f, countLines(csv) == n + 1, "the file has " + std::to_string(countLines(csv)) + " lines, not header + " +
                                         std::to_string(count));
  std::size_t pictureFiles = 0, emptyPictures = 0;
  for (const auto& entry : fs::directory_iterator(pictureFolder, ec)) {
    if (entry.path().extension() != ".tbi") continue;
    ++pictureFiles;
    if (entry.file_size(ec) == 0) ++emptyPictures;
  }
  check(f, pictureFiles == n * kPictures && emptyPictures == 0,
        std::to_string(pictureFiles) + " picture files, " + std::to_string(emptyPictures) + " empty");
  int successes = 0;
  for (int i = 0; i < log.lineCount(); ++i)
    if (log.lineIcon(i) == model::LogIcon::Success) ++successes;
  check(f, successes == count && log.lineCount() == count,
        "run log: " + std::to_string(successes) + " successes in " + std::to_string(log.lineCount()) + " lines");
  check(f, f.itemPages == n && f.pictures == n * kPictures && f.descriptions == n && f.infoPages == n &&
               f.requests == n * kRequestsPerItem,
        "requests: " + std::to_string(f.requests) + " (" + std::to_string(f.itemPages) + " item pages, " +
            std::to_string(f.pictures) + " pictures, " + std::to_string(f.descriptions) + " descriptions, " +
            std::to_string(f.infoPages) + " item-info pages)");
  {
    static const std::string kDone = text::gbk("下载完毕");
    std::lock_guard lock(messages().mutex);
    check(f, messages().texts == std::vector<std::string>{kDone},
          "messages: " + std::to_string(messages().texts.size()) + " instead of the one end-of-run message");
  }
  return f;
}

// The share of the program's CPU per item that the field rules take: every rule on the item page,
// as item capture applies them, over the pages of the first items of five pictures.
void printFieldRulesCost(const std::string& hostPort) {
  const auto items = fivePictureItems();
  const auto rules = exporting::fieldRules();
  std::vector<std::string> pages;
  for (std::size_t i = 0; i < items.size() && i < 20; ++i) pages.push_back(market::itemPage(*items[i], hostPort));
  constexpr int kRounds = 3;
  std::size_t sink = 0, bytes = 0;
  const double t0 = ownThreadCpuSeconds();
  for (int r = 0; r < kRounds; ++r)
    for (const std::string& page : pages) {
      bytes += page.size();
      for (const std::string& pattern : rules->patterns)
        if (!pattern.empty()) sink += text::extract(page, pattern, 1).size();
    }
  const double perPage = (ownThreadCpuSeconds() - t0) / (kRounds * static_cast<double>(pages.size()));
  std::printf("field rules on one item page (%.0f kB): %.2f ms CPU%s\n",
              static_cast<double>(bytes) / (kRounds * static_cast<double>(pages.size())) / 1024, 1000 * perPage,
              sink == 0 ? " (nothing extracted!)" : "");
}

void printTable(const std::vector<std::pair<std::string, Figures>>& runs) {
  std::printf("%-8s %6s %7s %6s %8s %8s %6s %8s %6s %9s %9s %9s %8s %8s %8s\n", "run", "items", "requests",
              "conn", "wall s", "ideal s", "ratio", "last s", "tail s", "wall/item", "cpu/item", "prog/item",
              "peak MB", "grow MB", "maxrss");
  for (const auto& [name, f] : runs) {
    const double n = f.items;
    const double program = f.processCpu - f.pollCpu;
    std::printf("%-8s %6d %7zu %6zu %8.2f %8.2f %6.3f %8.2f %6.2f %7.1fms %7.2fms %7.2fms %8.1f %8.1f %8.1f\n",
                name.c_str(), f.items, f.requests, f.connections, f.wall, f.ideal, f.ideal > 0 ? f.wall / f.ideal : 0.0,
                f.lastLine, f.wall - f.lastLine, 1000 * f.wall / n, 1000 * (f.processCpu + f.marketCpu) / n,
                1000 * program / n, static_cast<double>(f.peakRss) / 1024,
                static_cast<double>(f.peakRss - f.rssBefore) / 1024,
                static_cast<double>(f.maxRssAfter) / 1024);
  }
  std::printf(
      "\nconn: connections the marketplace accepted during the run.\n"
      "ratio: wall / ideal, ideal = requests x latency / workers. last: until the last line was written;\n"
      "tail: from then until the run reported its end. cpu/item: the program and the marketplace's process\n"
      "together per item; prog/item: this process (getrusage) without the bench's polling thread.\n"
      "peak: this process's VmHWM in the run (reset before it), the marketplace's memory not in it; grow: peak\n"
      "minus RSS at the run's start; maxrss: this process's ru_maxrss after.\n\n");
  for (const auto& [name, f] : runs)
    std::printf("%-8s cpu s: this process %.3f, of it polling %.3f, program %.3f; marketplace %.3f; RSS kB %ld -> "
                "%ld (peak %ld); ru_maxrss kB %ld -> %ld\n",
                name.c_str(), f.processCpu, f.pollCpu, f.processCpu - f.pollCpu, f.marketCpu,
                f.rssBefore, f.rssAfter, f.peakRss, f.maxRssBefore, f.maxRssAfter);
}

// The CPU that the curl program takes for the same fetches as a run, five at a time over kept
// connections, as the export workers fetch: the floor of what fetching alone costs. -1 when curl
// could not run or did not fetch them all.
double curlCpuSeconds(MarketProcess& marketplace, const std::vector<std::string>& targets, const fs::path& dir) {
  const fs::path config = dir / "curl.conf";
  {
    std::ofstream out(config);
    for (const std::string& t : targets)
      out << "url = \"http://" << marketplace.hostPort() << t << "\"\noutput = \"/dev/null\"\n";
  }
  marketplace.clear();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execlp("curl", "curl", "--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "5", "--config", config.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  if (marketplace.counts().requests != targets.size()) return -1;
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Link adding of `count` links to distinct items, on this thread as the click's worker runs it,
// with no connection kept from before; false when it did not add every item in the order of the
// links.
bool linkAddingFigures(MarketProcess& marketplace, int count, int latencyMs) {
  auto& list = model::windowState().itemList();
  list.removeAll();
  std::string box;
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) {
    const market::Item& item = market::catalogue().items[static_cast<std::size_t>(i) % market::catalogue().items.size()];
    box += market::itemAddress(item, marketplace.hostPort()) + "\r\n";
    addresses.push_back(exporting::itemPageAddress(item.id));
  }
  // From no kept connection, as a link adding right after the program starts.
  web::pool::closeIdle();
  marketplace.clear();
  const auto t0 = Clock::now();
  const exporting::LinksAdded added = exporting::addLinks(box);
  const double wall = secondsBetween(t0, Clock::now());
  const double ideal = static_cast<double>(count) * latencyMs / 1000.0 / exporting::kExportWorkers;
  const MarketProcess::Counts counts = marketplace.counts();
  bool inOrder = list.rowCount() == count;
  for (int r = 0; inOrder && r < count; ++r)
    inOrder = list.text(r, model::ItemList::kLink) == addresses[static_cast<std::size_t>(r)];
  std::printf("link adding: %d links, %zu requests, %zu connections, wall %.2f s, ideal %.2f s (links x latency / "
              "%d), ratio %.2f%s\n",
              count, counts.requests, counts.connections, wall, ideal, exporting::kExportWorkers, wall / ideal,
              added.added == count && inOrder ? "" : " (NOT every link added in order)");
  list.removeAll();
  return added.added == count && inOrder;
}

}  // namespace

int main(int argc, char** argv) {
  int handshakeMs = 0;
  std::vector<const char*> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--handshake-ms" && i + 1 < argc) handshakeMs = std::atoi(argv[++i]);
    else numbers.push_back(argv[i]);
  }
  const int latencyMs = !numbers.empty() ? std::atoi(numbers[0]) : 20;
  std::vector<int> sizes;
  for (std::size_t i = 1; i < numbers.size(); ++i) sizes.push_back(std::atoi(numbers[i]));
  if (sizes.empty()) sizes = {200, 2000};

  // Before anything starts a thread here: the child forked off is the marketplace alone.
  market::Knobs knobs;
  knobs.latencyMs = latencyMs;
  knobs.handshakeMs = handshakeMs;
  MarketProcess marketplace;
  if (!marketplace.start(knobs)) {
    std::fprintf(stderr, "the local marketplace could not start\n");
    return 1;
  }

  char pattern[] = "/tmp/luxi-export-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;

  if (fivePictureItems().empty()) {
    std::fprintf(stderr, "the catalogue has no item with %d pictures\n", kPictures);
    return 1;
  }
  setenv("LUXI_MARKETPLACE", marketplace.hostPort().c_str(), 1);
  setenv("LUXI_COOKIE_FILE", (dir / "cookies.txt").c_str(), 1);

  exporting::setUpFieldRules();
  runtime::setMessageHandler([](const std::string& text, const std::string&) {
    std::lock_guard lock(messages().mutex);
    messages().texts.push_back(text);
  });
  // A row that keeps failing ends the run instead of retrying for ever; it then fails the checks.
  exporting::setExportPolicy({3, {}});

  printMachine(latencyMs, handshakeMs);

  int failed = 0;
  std::vector<std::pair<std::string, Figures>> runs;
  // The warm-up exports every item of five pictures once, so the marketplace has drawn (and keeps)
  // their pictures and its thread pool runs.
  const int distinct = static_cast<int>(fivePictureItems().size());
  // An export writes an item once however often the list holds it, so a run of more rows than
  // there are items would write fewer lines than rows and measure nothing.
  std::printf("items of %d pictures in the catalogue: %d; no run exports more\n", kPictures, distinct);
  for (int& size : sizes) size = std::min(size, distinct);
  // With a handshake cost every run opens its connections afresh; without, they are kept across.
  const bool freshPool = handshakeMs > 0;
  runs.emplace_back("warm-up", exportItems(marketplace, distinct, latencyMs, dir, freshPool));
  std::fflush(stdout);

  for (int size : sizes) {
    runs.emplace_back(std::to_string(size), exportItems(marketplace, size, latencyMs, dir, freshPool));
    Figures& f = runs.back().second;
    // Right after the run, so that both meet the machine in the same mood: its speed swings by
    // half between quiet minutes, and the ratio is the figure that holds still.
    f.curlCpu = curlCpuSeconds(marketplace, f.targets, dir);
    std::fprintf(stderr, "%d items: %.2f s\n", size, f.wall);
  }

  printTable(runs);
  // Over every measured run: one run alone swings with the machine.
  std::vector<double> perItem, curlPerItem, ratios;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const Figures& f = runs[i].second;
    const double program = f.processCpu - f.pollCpu;
    perItem.push_back(1000 * program / f.items);
    if (f.curlCpu > 0) {
      curlPerItem.push_back(1000 * f.curlCpu / f.items);
      ratios.push_back(program / f.curlCpu);
    }
  }
  const auto summary = [](std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    char line[128];
    std::snprintf(line, sizeof line, "median %.2f%s, least %.2f, most %.2f", v[v.size() / 2], unit, v.front(), v.back());
    return std::string(line);
  };
  if (!perItem.empty())
    std::printf("program CPU per item over the %zu measured runs: %s\n", perItem.size(), summary(perItem, " ms").c_str());
  if (!ratios.empty()) {
    std::printf("curl on each run's fetches right after it, 5 at a time, CPU per item: %s\n",
                summary(curlPerItem, " ms").c_str());
    std::printf("program / curl, run by run: %s\n", summary(ratios, "").c_str());
  }
  if (ratios.size() < perItem.size())
    std::printf("curl did not fetch every run's requests (is it installed?)\n");
  printFieldRulesCost(marketplace.hostPort());
  if (!linkAddingFigures(marketplace, 200, latencyMs)) ++failed;
  std::printf("load average at end: %s\n", bench::loadAverage().c_str());
  for (const auto& [name, f] : runs) {
    for (const auto& fault : f.faults) std::printf("FAILED %s: %s\n", name.c_str(), fault.c_str());
    failed += f.faults.empty() ? 0 : 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failed == 0 ? 0 : 1;
}
