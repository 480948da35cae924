#include "app/shop_queue.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/export_command.h"
#include "app/language.h"
#include "text/text.h"
#include "web/page_fetcher.h"

namespace luxi::app {
namespace {

namespace fs = std::filesystem;

// The shops a queue in the folder has done whole today: the date on the first line, then one name
// a line. --resume starts at the first shop not among them; a day later they are due again, so a
// daily run with --resume still looks at every shop. A fresh queue starts the file again; a queue
// that ends whole removes it.
constexpr const char* kJournal = ".luxi-queue";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Today's local date as YYYYMMDD.
std::string localDate() { return text::localTime(std::time(nullptr), "%Y%m%d"); }

// Whether `file` is one of the shop's queue files: STEM-YYYYMMDD.csv or STEM-YYYYMMDD-N.csv.
bool isQueueFileOf(const std::string& file, const std::string& stem) {
  if (file.size() < stem.size() + 13 || file.compare(0, stem.size() + 1, stem + "-") != 0) return false;
  std::string rest = file.substr(stem.size() + 1);
  if (rest.size() < 12 || rest.compare(rest.size() - 4, 4, ".csv") != 0) return false;
  rest.resize(rest.size() - 4);
  const auto digits = [](const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(rest.substr(0, 8))) return false;
  return rest.size() == 8 || (rest[8] == '-' && digits(rest.substr(9)));
}

// The shop's unfinished files in the folder, whatever their date, in name order.
std::vector<std::string> unfinishedFiles(const std::string& dir, const std::string& stem) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (isQueueFileOf(name, stem) && unfinishedExport(it->path().string())) found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A fresh file for the shop, dated today: STEM-DATE.csv, or -2, -3, … when a file of that name (or
// its picture folder) is there already.
std::string freshFile(const std::string& dir, const std::string& stem) {
  const std::string base = (fs::path(dir) / (stem + "-" + localDate())).string();
  std::error_code ec;
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    if (!fs::exists(name + ".csv", ec) && !fs::exists(name, ec)) return name + ".csv";
  }
}

std::set<std::string> doneToday(const std::string& dir) {
  std::ifstream in(fs::path(dir) / kJournal, std::ios::binary);
  std::set<std::string> done;
  std::string line;
  if (!std::getline(in, line) || line != localDate()) return done;
  while (std::getline(in, line)) done.insert(line);
  return done;
}

// A note not written only means the shop is done again by a later --resume.
void noteDone(const std::string& dir, const std::string& shop) {
  const bool first = doneToday(dir).empty();
  std::ofstream out(fs::path(dir) / kJournal, std::ios::binary | (first ? std::ios::trunc : std::ios::app));
  if (first) out << localDate() << '\n';
  out << shop << '\n';
}

// Waits `seconds` between two shops; false when Ctrl-C came meanwhile.
bool pauseBetweenShops(int seconds) {
  const auto deadline = web::WakeSignal::Clock::now() + std::chrono::seconds(seconds);
  web::WakeSignal& wake = commandWake();
  for (;;) {
    wake.clear();
    if (interrupted()) return false;
    if (web::WakeSignal::Clock::now() >= deadline) return true;
    wake.waitUntil(deadline);
  }
}

struct Row {
  std::string shop;
  QueuedShop result;
  std::string file;   // the file written or gone on with; empty for none
  std::string state;  // in the user's language
};

void printTable(const std::vector<Row>& rows) {
  std::cout << Cli::say("shop\tfound\tnew\twritten\tmissing\tfile\tstate") << '\n';
  for (const Row& r : rows) {
    const bool counted = r.result.listed;
    const auto n = [counted](int v) { return counted ? std::to_string(v) : std::string("-"); };
    std::cout << tsvCell(r.shop, false) << '\t' << n(r.result.found) << '\t' << n(r.result.fresh) << '\t'
              << n(r.result.written) << '\t' << n(r.result.missing) << '\t'
              << (r.file.empty() ? "-" : tsvCell(r.file, false)) << '\t' << r.state << '\n';
  }
  std::cout << std::flush;
}

}  // namespace

std::string trimmedName(const std::string& name) {
  std::size_t begin = 0, end = name.size();
  while (begin < end && isSpace(name[begin])) ++begin;
  while (end > begin && isSpace(name[end - 1])) --end;
  return name.substr(begin, end - begin);
}

std::string queueFileStem(const std::string& shop) {
  std::string stem = trimmedName(shop);
  for (char& c : stem)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  return stem;
}

std::vector<std::string> shopsFromText(const std::string& text) {
  std::vector<std::string> shops;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = trimmedName(text.substr(at, end - at));
    // A UTF-8 byte-order mark, as some editors write one, is no part of the first name.
    if (at == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line = trimmedName(line.substr(3));
    if (!line.empty() && line[0] != '#') shops.push_back(line);
    at = end + 1;
  }
  return shops;
}

int runShopQueue(const QueueRequest& request, const ShopExporter& exportShop) {
  Console& console = Console::instance();
  std::error_code ec;
  fs::create_directories(request.outDir, ec);
  if (!fs::is_directory(request.outDir, ec)) {
    console.line(Cli::say("luxi export: cannot make the folder %1", {request.outDir}));
    return 1;
  }
  // An unfinished file is never replaced unasked, as for one export: say so before any shop starts.
  if (!request.resume) {
    bool refused = false;
    for (const std::string& shop : request.shops)
      for (const std::string& file : unfinishedFiles(request.outDir, queueFileStem(shop))) {
        console.line(Cli::say("luxi export: the export into %1 is unfinished; add --resume to go on with it", {file}));
        refused = true;
      }
    if (refused) return 2;
    fs::remove(fs::path(request.outDir) / kJournal, ec);
  }
  const std::set<std::string> done = request.resume ? doneToday(request.outDir) : std::set<std::string>{};

  std::vector<Row> rows;
  int status = 0;
  bool stopQueue = false;
  bool anyRun = false;
  bool busyBefore = false;  // the shop before met the busy page
  for (const std::string& shop : request.shops) {
    Row row{shop, {}, {}, {}};
    if (stopQueue) {
      row.state = Cli::say("not started");
      console.line(Cli::say("shop %1: not started", {shop}));
      rows.push_back(std::move(row));
      status = std::max(status, 1);
      continue;
    }
    if (done.count(shop)) {
      row.result.status = 0;
      row.state = Cli::say("done before");
      console.line(Cli::say("shop %1: done by the queue before", {shop}));
      rows.push_back(std::move(row));
      continue;
    }
    if (anyRun && request.pauseSeconds > 0) {
      const int seconds = busyBefore ? 2 * request.pauseSeconds : request.pauseSeconds;
      console.line(Cli::say("waiting %1 s before the next shop", {std::to_string(seconds)}));
      if (!pauseBetweenShops(seconds)) {
        stopQueue = true;
        row.state = Cli::say("not started");
        console.line(Cli::say("shop %1: not started", {shop}));
        rows.push_back(std::move(row));
        status = std::max(status, 1);
        continue;
      }
    }
    anyRun = true;
    const std::string stem = queueFileStem(shop);
    const std::vector<std::string> unfinished =
        request.resume ? unfinishedFiles(request.outDir, stem) : std::vector<std::string>{};
    const bool goOn = !unfinished.empty();
    const std::string file = goOn ? unfinished.back() : freshFile(request.outDir, stem);
    console.line(Cli::say("shop %1 (%2 of %3) starts", {shop, std::to_string(rows.size() + 1),
                                                      std::to_string(request.shops.size())}));
    const int busyPages = web::busyPagesMet();
    row.result = exportShop(shop, file, goOn);
    busyBefore = web::busyPagesMet() > busyPages;
    const QueuedShop& r = row.result;
    if (r.fileWritten) row.file = file;
    status = std::max(status, r.status);
    if (r.blocked) {
      stopQueue = true;
      row.state = Cli::say("stopped at the block or verification page");
      console.line(Cli::say("shop %1: stopped at the marketplace's block or verification page; the queue "
                            "stops here",
                            {shop}));
    } else if (!r.listed) {
      row.state = Cli::say("failed");
      console.line(Cli::say("shop %1: not listed (not found, or the marketplace not reached); the queue goes on",
                            {shop}));
    } else if (r.status == 0 && !r.fileWritten) {
      row.state = Cli::say("nothing new");
      console.line(Cli::say("shop %1: %2 found, nothing new; no file written", {shop, std::to_string(r.found)}));
    } else {
      row.state = r.status == 0 ? Cli::say("whole") : r.stopped ? Cli::say("stopped") : Cli::say("unfinished");
      console.line(Cli::say("shop %1: %2 found, %3 new, %4 written, %5 missing: %6",
                            {shop, std::to_string(r.found), std::to_string(r.fresh), std::to_string(r.written),
                             std::to_string(r.missing), r.fileWritten ? file : Cli::say("no file written")}));
    }
    if (r.status == 0) noteDone(request.outDir, shop);
    if (r.stopped || interrupted()) stopQueue = true;
    rows.push_back(std::move(row));
  }
  printTable(rows);
  if (status == 0) fs::remove(fs::path(request.outDir) / kJournal, ec);
  return status;
}

}  // namespace luxi::app
