// What a whole export run costs: items of five pictures exported from the local marketplace, every
// reply held back by a fixed latency. Reports the wall time against the ideal of the five workers
// never idle (requests x latency / 5), the tail between the last line written and the run's end,
// the CPU per item (the whole process, and the program's share without the marketplace's own
// threads), the peak memory of the run and the connections the marketplace accepted for it. A run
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

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::vector<pid_t> threadIds() {
  std::vector<pid_t> ids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/task", ec))
    ids.push_back(static_cast<pid_t>(std::atol(entry.path().filename().c_str())));
  return ids;
}

// The CPU clock of a thread of this process, by its thread id (the encoding glibc's
// pthread_getcpuclockid uses); 0 once the thread has gone.
double threadCpuSeconds(pid_t tid) {
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double threadsCpuSeconds(const std::vector<pid_t>& tids) {
  double sum = 0;
  for (pid_t tid : tids) sum += threadCpuSeconds(tid);
  return sum;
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
  std::printf("marketplace: in-process, reply latency %d ms, handshake %d ms; %d export workers\n\n", latencyMs,
              handshakeMs, exporting::kExportWorkers);
}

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
  long peakRss = -1, rssBefore = -1, rssAfter = -1, maxRssBefore = 0, maxRssAfter = 0;
  std::vector<std::string> faults;  // why the run does not count; empty: it does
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
Figures exportItems(market::Server& server, const std::vector<pid_t>& marketThreads, int count,
                    int latencyMs, const fs::path& dir, bool freshPool) {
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
    list.appendItem({item.title, item.price, market::itemAddress(item, server.hostPort()), "", ""});
  }
  if (freshPool) {
    web::pool::closeIdle();
    server.closeIdleConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // until the marketplace has closed them
  }
  server.clearRequests();
  server.clearConnectionCount();

  check(f, resetPeakRss(), "the peak RSS could not be reset (/proc/self/clear_refs)");
  f.rssBefore = statusKb("VmRSS");
  f.maxRssBefore = maxRssKb();
  const double cpu0 = processCpuSeconds(), market0 = threadsCpuSeconds(marketThreads),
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
  f.marketCpu = threadsCpuSeconds(marketThreads) - market0;
  f.pollCpu = ownThreadCpuSeconds() - poll0;
  f.peakRss = statusKb("VmHWM");
  f.rssAfter = statusKb("VmRSS");
  f.maxRssAfter = maxRssKb();
  f.wall = secondsBetween(t0, t1);
  f.lastLine = lastLine == Clock::time_point{} ? f.wall : secondsBetween(t0, lastLine);

  f.requests = server.count();
  f.connections = server.connectionCount();
  check(f, !freshPool || f.connections >= static_cast<std::size_t>(exporting::kExportWorkers),
        "only " + std::to_string(f.connections) + " new connections: the run reused kept ones");
  f.itemPages = server.count(market::PageKind::Item);
  f.pictures = server.count(market::PageKind::Picture);
  f.descriptions = server.count(market::PageKind::Description);
  f.infoPages = server.count(market::PageKind::ItemInfo);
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
    const double program = f.processCpu - f.marketCpu - f.pollCpu;
    std::printf("%-8s %6d %7zu %6zu %8.2f %8.2f %6.3f %8.2f %6.2f %7.1fms %7.2fms %7.2fms %8.1f %8.1f %8.1f\n",
                name.c_str(), f.items, f.requests, f.connections, f.wall, f.ideal, f.ideal > 0 ? f.wall / f.ideal : 0.0,
                f.lastLine, f.wall - f.lastLine, 1000 * f.wall / n, 1000 * f.processCpu / n,
                1000 * program / n, static_cast<double>(f.peakRss) / 1024,
                static_cast<double>(f.peakRss - f.rssBefore) / 1024,
                static_cast<double>(f.maxRssAfter) / 1024);
  }
  std::printf(
      "\nconn: connections the marketplace accepted during the run.\n"
      "ratio: wall / ideal, ideal = requests x latency / workers. last: until the last line was written;\n"
      "tail: from then until the run reported its end. cpu/item: whole process (getrusage) per item;\n"
      "prog/item: the same without the marketplace's threads and the polling main thread.\n"
      "peak: VmHWM of the run (reset before it); grow: peak minus RSS at its start; maxrss: ru_maxrss after.\n\n");
  for (const auto& [name, f] : runs)
    std::printf("%-8s cpu s: process %.3f, marketplace %.3f, polling %.3f, program %.3f; RSS kB %ld -> %ld "
                "(peak %ld); ru_maxrss kB %ld -> %ld\n",
                name.c_str(), f.processCpu, f.marketCpu, f.pollCpu, f.processCpu - f.marketCpu - f.pollCpu,
                f.rssBefore, f.rssAfter, f.peakRss, f.maxRssBefore, f.maxRssAfter);
}

// Link adding of `count` links to distinct items, on this thread as the click's worker runs it,
// with no connection kept from before; false when it did not add every item in the order of the
// links.
bool linkAddingFigures(market::Server& server, int count, int latencyMs) {
  auto& list = model::windowState().itemList();
  list.removeAll();
  std::string box;
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) {
    const market::Item& item = market::catalogue().items[static_cast<std::size_t>(i) % market::catalogue().items.size()];
    box += market::itemAddress(item, server.hostPort()) + "\r\n";
    addresses.push_back(exporting::itemPageAddress(item.id));
  }
  // From no kept connection, as a link adding right after the program starts.
  web::pool::closeIdle();
  server.clearRequests();
  server.clearConnectionCount();
  const auto t0 = Clock::now();
  const exporting::LinksAdded added = exporting::addLinks(box);
  const double wall = secondsBetween(t0, Clock::now());
  const double ideal = static_cast<double>(count) * latencyMs / 1000.0 / exporting::kExportWorkers;
  bool inOrder = list.rowCount() == count;
  for (int r = 0; inOrder && r < count; ++r)
    inOrder = list.text(r, model::ItemList::kLink) == addresses[static_cast<std::size_t>(r)];
  std::printf("link adding: %d links, %zu requests, %zu connections, wall %.2f s, ideal %.2f s (links x latency / "
              "%d), ratio %.2f%s\n",
              count, server.count(), server.connectionCount(), wall, ideal, exporting::kExportWorkers, wall / ideal,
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
  market::Server server;
  if (server.start(0) < 0) {
    std::fprintf(stderr, "the local marketplace could not start\n");
    return 1;
  }
  market::Knobs knobs;
  knobs.latencyMs = latencyMs;
  knobs.handshakeMs = handshakeMs;
  server.setKnobs(knobs);
  setenv("LUXI_MARKETPLACE", server.hostPort().c_str(), 1);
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
  // their pictures and its thread pool runs; the threads alive after it (all but this one) are the
  // marketplace's.
  const int distinct = static_cast<int>(fivePictureItems().size());
  // An export writes an item once however often the list holds it, so a run of more rows than
  // there are items would write fewer lines than rows and measure nothing.
  std::printf("items of %d pictures in the catalogue: %d; no run exports more\n", kPictures, distinct);
  for (int& size : sizes) size = std::min(size, distinct);
  // With a handshake cost every run opens its connections afresh; without, they are kept across.
  const bool freshPool = handshakeMs > 0;
  runs.emplace_back("warm-up", exportItems(server, {}, distinct, latencyMs, dir, freshPool));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<pid_t> marketThreads = threadIds();
  std::erase(marketThreads, static_cast<pid_t>(getpid()));
  std::printf("marketplace threads: %zu\n\n", marketThreads.size());
  std::fflush(stdout);

  for (int size : sizes) {
    runs.emplace_back(std::to_string(size), exportItems(server, marketThreads, size, latencyMs, dir, freshPool));
    std::fprintf(stderr, "%d items: %.2f s\n", size, runs.back().second.wall);
  }
  runs.front().second.marketCpu = 0;  // not known before the threads were counted

  printTable(runs);
  printFieldRulesCost(server.hostPort());
  if (!linkAddingFigures(server, 200, latencyMs)) ++failed;
  std::printf("load average at end: %s\n", bench::loadAverage().c_str());
  for (const auto& [name, f] : runs) {
    for (const auto& fault : f.faults) std::printf("FAILED %s: %s\n", name.c_str(), fault.c_str());
    failed += f.faults.empty() ? 0 : 1;
  }
  server.stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failed == 0 ? 0 : 1;
}
