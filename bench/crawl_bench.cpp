// What a shop listing costs, against the local marketplace with every reply held back by a fixed
// latency:
//  1. the wall time of a whole query (shop search, plan or home page, listing pages) of the
//     480-item shop by 不分类查 and of the 80-item grouped shop by 分类查, against the ideal of two
//     workers never idle: the search and the plan's or home page's own fetch one after the other,
//     then the listing pages fetched x latency / 2;
//  2. the category filter's refill of 10,000 item-store records in the real window (offscreen):
//     the time on the UI thread from the refill's start until the item list view shows the rows;
//  3. the longest stall of the UI thread's event loop, from the click on the query button to the
//     query's end (the longest gap between the ticks of a 1 ms timer), while the window lists the
//     480-item shop by 不分类查 and the 80-item shop by 分类查;
//  4. the same for two small shops, one by each button, against a marketplace whose every reply
//     takes slowLatencyMs (0: left out): the window never waits for the marketplace.
// Each query also tells the connections the marketplace accepted for it. With a handshake cost C
// the marketplace holds back the first reply on each new connection by C ms more, as a TCP (and
// TLS) handshake over the internet would; a cold query is one whose connections the marketplace
// closed just before (as it does with idle ones), so the client must connect again.
// A run counts only when it listed every item of the shop once; otherwise the program fails.
//
// Usage: crawl_bench [--handshake-ms C] [latencyMs [rounds [slowLatencyMs]]]   default: C 0, 20 5 2000

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gui/main_window.h"
#include "gui/qt_seams.h"
#include "load_average.h"
#include "market/catalogue.h"
#include "market/server.h"
#include "model/item_store.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "shop/query_controls.h"
#include "text/gbk.h"
#include "web/cookie_store.h"

#ifndef LUXI_BUILD_TYPE
#define LUXI_BUILD_TYPE "unknown"
#endif

namespace {

using namespace luxi;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::loadAverage;

double msSince(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

const market::Shop* shopWith(std::size_t items, market::HomeLayout layout) {
  for (const market::Shop& s : market::catalogue().shops)
    if (s.items.size() == items && s.layout == layout) return &s;
  return nullptr;
}

struct Messages {
  std::mutex mutex;
  std::vector<std::string> texts;
};
Messages& messages() {
  static auto* m = new Messages;
  return *m;
}
std::vector<std::string> takeMessages() {
  std::lock_guard lock(messages().mutex);
  return std::exchange(messages().texts, {});
}

std::vector<std::string> failures;
void check(bool ok, const std::string& what) {
  if (!ok) failures.push_back(what);
}

// Every link of the item list once, as many as the shop has items.
bool listedWhole(const market::Shop& shop) {
  const model::ItemList& list = model::windowState().itemList();
  std::set<std::string> links;
  for (int r = 0; r < list.rowCount(); ++r) links.insert(list.text(r, model::ItemList::kLink));
  return list.rowCount() == static_cast<int>(shop.items.size()) && links.size() == shop.items.size();
}

// ---- 1. the query's wall time --------------------------------------------------------------

// CPU time of the whole process (the marketplace's threads included), in ms.
double processCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

struct CrawlFigures {
  double wall = 0, ideal = 0, cpu = 0;
  std::size_t listingPages = 0, homePages = 0, connections = 0;
};

CrawlFigures crawl(market::Server& server, const market::Shop& shop, bool byCategory, int latencyMs, bool cold) {
  if (cold) {
    server.closeIdleConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // until the marketplace has closed them
  }
  server.clearRequests();
  server.clearConnectionCount();
  takeMessages();
  const double cpu0 = processCpuMs();
  const auto t0 = Clock::now();
  const shop::QueryOutcome outcome = shop::runQuery(shop.name, byCategory);
  CrawlFigures f;
  f.wall = msSince(t0);
  f.cpu = processCpuMs() - cpu0;
  f.listingPages = server.count(market::PageKind::Listing);
  f.homePages = server.count(market::PageKind::ShopHome);
  f.connections = server.connectionCount();
  // The item-only query's plan fetches the first listing page itself before the workers start.
  const std::size_t serial = 1 + (byCategory ? f.homePages : 1);
  const std::size_t byWorkers = f.listingPages - (byCategory ? 0 : 1);
  f.ideal = static_cast<double>(serial) * latencyMs + static_cast<double>(byWorkers) * latencyMs / 2;
  check(outcome.end == shop::QueryEnd::kFinished && outcome.counts.givenUp == 0, "a query did not finish cleanly");
  check(listedWhole(shop), "a query did not list every item once");
  check(takeMessages() == std::vector<std::string>{text::gbk("查询完毕。")}, "a query ended with other messages");
  return f;
}

void crawlFigures(market::Server& server, int latencyMs, int handshakeMs, int rounds) {
  double coldIdeal = 0, coldBest = 0, coldMedian = 0;
  struct Case {
    const char* name;
    const market::Shop* shop;
    bool byCategory;
    bool cold;
  } cases[] = {
      {"480 items, 不分类查", shopWith(480, market::HomeLayout::Flat), false, false},
      {"480 items, cold", shopWith(480, market::HomeLayout::Flat), false, true},
      {"80 items, 分类查", shopWith(80, market::HomeLayout::Groups), true, false},
  };
  std::printf("1. whole query, %d ms latency, %d ms handshake, %d rounds after a warm-up\n", latencyMs, handshakeMs,
              rounds);
  std::printf("%-22s %6s %6s %5s %9s %9s %9s %7s %7s %8s\n", "query", "pages", "home", "conn", "ideal ms", "best ms",
              "median", "best/i", "med/i", "cpu ms");
  for (const Case& c : cases) {
    if (!c.shop) {
      failures.push_back(std::string("no demo shop for ") + c.name);
      continue;
    }
    crawl(server, *c.shop, c.byCategory, latencyMs, c.cold);  // warm-up
    std::vector<CrawlFigures> runs;
    for (int i = 0; i < rounds; ++i) runs.push_back(crawl(server, *c.shop, c.byCategory, latencyMs, c.cold));
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.wall < b.wall; });
    const CrawlFigures& best = runs.front();
    const CrawlFigures& median = runs[runs.size() / 2];
    if (c.cold) {
      coldIdeal = best.ideal;
      coldBest = best.wall;
      coldMedian = median.wall;
    }
    std::printf("%-22s %6zu %6zu %5zu %9.1f %9.1f %9.1f %7.3f %7.3f %8.1f\n", c.name, best.listingPages,
                best.homePages, median.connections, best.ideal, best.wall, median.wall, best.wall / best.ideal,
                median.wall / median.ideal, median.cpu);
  }
  std::printf("pages: listing-page requests (the item-only plan's own fetch included); home: home-page requests;\n"
              "conn: connections the marketplace accepted in the median run; cold: its connections closed first;\n"
              "cpu: CPU time of the whole process in the median run, the in-process marketplace included.\n"
              "ideal: (search + plan or home page) x latency + listing pages by the workers x latency / 2,\n"
              "no handshake counted.\n");
  // Nothing can go before the search, so its connection's handshake is paid whole.
  if (handshakeMs > 0 && coldIdeal > 0) {
    const double floor = coldIdeal + handshakeMs;
    std::printf("A cold query opens at least the search's connection first: its floor is the ideal + %d ms,\n"
                "%.3f x the ideal; a second handshake paid in series would add as much again.\n"
                "cold against that floor: best %.3f, median %.3f\n",
                handshakeMs, floor / coldIdeal, coldBest / floor, coldMedian / floor);
  }
  std::printf("\n");
}

// ---- 2. the category filter's refill in the window -----------------------------------------

void refillFigures(gui::MainWindow& window, int rounds) {
  constexpr int kRecords = 10000;
  auto& s = model::itemStore();
  model::CategoryTree& tree = model::windowState().categoryTree();
  tree.select(-1);
  tree.clear();
  tree.addRoot(text::gbk("所有宝贝"));
  const int home = tree.addRoot(text::gbk("家居日用"));
  const int kitchen = tree.addRoot(text::gbk("厨房用品"));
  {
    std::lock_guard lock(s.lock);
    s.records.clear();
    for (int i = 0; i < kRecords; ++i) {
      const std::string n = std::to_string(i);
      s.records.push_back({text::gbk(i % 2 ? "家居日用" : "厨房用品"), {},
                             "http://127.0.0.1/item.htm?id=" + std::to_string(10000000000LL + i), "19.90",
                             text::gbk("加厚家用保温杯 大容量 第") + n + text::gbk("号"), i % 2 ? home : kitchen});
    }
  }
  window.flush();
  QApplication::processEvents();

  std::printf("2. category filter refill of %d item-store records, real window offscreen\n", kRecords);
  std::printf("%-22s %7s %11s %11s %11s\n", "node", "rows", "filter ms", "+view ms", "UI total ms");
  const struct {
    const char* name;
    int position;
    int rows;
  } nodes[] = {{"top node (all)", 0, kRecords}, {"a category (half)", 1, kRecords / 2}};
  for (const auto& node : nodes) {
    std::vector<double> filter, total;
    for (int i = 0; i < rounds; ++i) {
      tree.select(-1);
      window.flush();
      QApplication::processEvents();
      // As a click on the node: the selection-changed event runs the filter.
      const auto t0 = Clock::now();
      tree.select(node.position);
      filter.push_back(msSince(t0));
      window.flush();
      QApplication::processEvents();
      total.push_back(msSince(t0));
      check(model::windowState().itemList().rowCount() == node.rows, "the refill did not list the node's rows");
    }
    std::sort(filter.begin(), filter.end());
    std::sort(total.begin(), total.end());
    std::printf("%-22s %7d %11.1f %11.1f %11.1f   (median; worst total %.1f)\n", node.name, node.rows,
                filter[filter.size() / 2], total[total.size() / 2] - filter[filter.size() / 2],
                total[total.size() / 2], total.back());
  }
  std::printf("filter: the selection change with the category filter it runs (store walk, rows replaced);\n"
              "+view: the window applying the change to its item list view; UI total: both, all on the UI thread.\n\n");
}

// ---- 3. the UI thread's longest stall during a query in the window -------------------------

struct StallCase {
  const char* name;
  const market::Shop* shop;
  bool byCategory;
};

// The longest gap between two ticks of a 1 ms timer on the UI thread, from the click on the query
// button to the query's end, for each case over `rounds` rounds.
void stallFigures(const char* title, const std::vector<StallCase>& cases, int rounds) {
  std::printf("%s\n", title);
  std::printf("%-24s %6s %10s %10s %10s %8s\n", "query", "round", "wall ms", "stall ms", "ended at", "ticks");
  for (const StallCase& c : cases) {
    if (!c.shop) {
      failures.push_back(std::string("no demo shop for ") + c.name);
      continue;
    }
    std::vector<double> stalls;
    const std::string_view button = c.byCategory ? model::control::kCategoryQuery : model::control::kItemOnlyQuery;
    for (int i = 0; i < rounds; ++i) {
      model::windowState().setCaption(model::control::kShopNameBox, c.shop->name);
      takeMessages();
      double longest = 0, longestEndedAt = 0;
      long ticks = 0;
      QElapsedTimer sinceTick;
      QTimer ticker;
      ticker.setTimerType(Qt::PreciseTimer);
      ticker.setInterval(1);
      Clock::time_point t0;
      QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6;
        if (ticks++ > 0 && gap > longest) {
          longest = gap;
          longestEndedAt = msSince(t0);
        }
        sinceTick.start();
      });
      bool clicked = false;
      // The click comes from the event loop, as the user's does.
      QTimer::singleShot(0, [&] {
        t0 = Clock::now();
        model::windowState().click(button);
        clicked = true;
      });
      ticker.start();
      while (!clicked || shop::runningWork()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      const double wall = msSince(t0);
      ticker.stop();
      stalls.push_back(longest);
      std::printf("%-24s %6d %10.1f %10.1f %10.1f %8ld\n", c.name, i + 1, wall, longest, longestEndedAt, ticks);
      check(listedWhole(*c.shop), "the window's query did not list every item once");
      check(takeMessages() == std::vector<std::string>{text::gbk("查询完毕。")}, "the window's query ended otherwise");
    }
    std::sort(stalls.begin(), stalls.end());
    std::printf("%-24s median stall %.1f ms, worst %.1f ms\n", c.name, stalls[stalls.size() / 2], stalls.back());
  }
  std::printf("stall: longest gap between two ticks of a 1 ms timer from the click to the query's end;\n"
              "ended at: when that gap ended, in ms from the click. Load average now: %s\n\n",
              loadAverage().c_str());
}

const market::Shop* shopNamed(const char* utf8Name) {
  for (const market::Shop& s : market::catalogue().shops)
    if (s.name == text::gbk(utf8Name)) return &s;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  int handshakeMs = 0;
  std::vector<const char*> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--handshake-ms" && i + 1 < argc) handshakeMs = std::atoi(argv[++i]);
    else numbers.push_back(argv[i]);
  }
  const int latencyMs = numbers.size() > 0 ? std::atoi(numbers[0]) : 20;
  const int rounds = std::max(1, numbers.size() > 1 ? std::atoi(numbers[1]) : 5);
  const int slowLatencyMs = numbers.size() > 2 ? std::atoi(numbers[2]) : 2000;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  char pattern[] = "/tmp/luxi-crawl-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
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
  web::useCookieFile(dir / "cookies.txt");

  std::printf("build: %s; %u hardware threads; marketplace in-process, reply latency %d ms, handshake %d ms; "
              "load average %s\n",
              LUXI_BUILD_TYPE, std::thread::hardware_concurrency(), latencyMs, handshakeMs, loadAverage().c_str());

  QApplication application(argc, argv);
  shop::registerQueryCommands();
  const auto collect = [](const std::string& text, const std::string&) {
    std::lock_guard lock(messages().mutex);
    messages().texts.push_back(text);
  };
  // Headless, as the command line runs a query: this thread waits for each query's end.
  runtime::setMessageHandler(collect);
  crawlFigures(server, latencyMs, handshakeMs, rounds);
  std::fflush(stdout);

  gui::installQtSeams();
  // After the seams: messages are collected instead of shown in boxes that wait for a click.
  runtime::setMessageHandler(collect);

  gui::MainWindow window(model::windowState());
  window.show();
  QApplication::processEvents();
  refillFigures(window, rounds);
  std::fflush(stdout);
  stallFigures("3. longest stall of the UI thread's event loop during a query in the window",
               {{"480 items, 不分类查", shopWith(480, market::HomeLayout::Flat), false},
                {"80 items, 分类查", shopWith(80, market::HomeLayout::Groups), true}},
               rounds);
  std::fflush(stdout);
  if (slowLatencyMs > 0) {
    knobs.latencyMs = slowLatencyMs;
    server.setKnobs(knobs);
    const std::string title = "4. the same against a slow marketplace: reply latency " + std::to_string(slowLatencyMs) + " ms";
    stallFigures(title.c_str(),
                 {{"35 items, 不分类查", shopNamed("老街杂货铺"), false},
                  {"12 items, 分类查", shopNamed("杭城潮流馆二店"), true}},
                 2);
  }

  server.stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  for (const std::string& f : failures) std::printf("FAILED: %s\n", f.c_str());
  return failures.empty() ? 0 : 1;
}
