// The shop history's costs against a history of 100,000 items over 20 shops, half of them
// exported: the new-only filter over a crawl of 10,000 items (the category filter on the UI
// thread, with 只看新宝贝 checked), recording that crawl (the history's writer thread, one
// transaction), the first crawl of a 100,000-item shop into an empty history, and recording one
// exported line (the writer's transaction, and what an export worker itself spends handing it
// over).
//
// Goals: the filter ≤ 50 ms, the crawl's recording ≤ 200 ms, an exported line ≤ 1 ms.

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/recorder.h"
#include "model/item_store.h"
#include "shop/category_filter.h"
#include "text/gbk.h"

namespace {

namespace fs = std::filesystem;
using namespace luxi;

constexpr int kShops = 20, kItemsPerShop = 5000, kCrawlItems = 10000;

std::string idOf(int i) { return std::to_string(60000000000LL + i); }
std::string linkOf(int i) { return "http://item.taobao.com/item.htm?id=" + idOf(i); }
history::Shop shopOf(int s) { return {text::gbk("店铺") + std::to_string(s), "/shop" + std::to_string(s)}; }
history::Item itemOf(int i) {
  return {idOf(i), text::gbk("2012新款 韩版修身连衣裙 包邮 ") + std::to_string(i), "99.00"};
}

// A folder of this run's own in the temporary folder, not yet made.
fs::path runDir(const std::string& stem) {
  return fs::temp_directory_path() / (stem + std::to_string(std::random_device{}()));
}

// The history file, filled once for the whole run.
struct Filled {
  Filled() {
    dir = runDir("luxi-history-bench-");
    file = dir / "history.sqlite";
    history::History h(file);
    const std::int64_t now = std::time(nullptr);
    for (int s = 0; s < kShops; ++s) {
      std::vector<history::Item> items;
      std::vector<history::Exported> exported;
      for (int k = 0; k < kItemsPerShop; ++k) {
        const int i = s * kItemsPerShop + k;
        items.push_back(itemOf(i));
        if (i % 2 == 0) exported.push_back({itemOf(i), "/home/seller/shop.csv"});
      }
      h.recordListed(shopOf(s), items, now);
      h.recordExported(exported, now);
    }
  }
  ~Filled() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir, file;
};

Filled& filled() {
  static Filled f;
  return f;
}

// A crawl of the first two shops: 10,000 items, half of them exported before.
std::vector<model::ItemRecord> crawlStore() {
  std::vector<model::ItemRecord> store;
  for (int i = 0; i < kCrawlItems; ++i)
    store.push_back({text::gbk("所有宝贝"), "", linkOf(i), "99.00", itemOf(i).title});
  return store;
}

void NewOnlyFilterOverACrawl(benchmark::State& state) {
  history::Recorder recorder(filled().file, {});
  const auto store = crawlStore();
  model::CategoryTree::Selection top;  // the top node: every item of the crawl
  top.position = 0;
  std::size_t rows = 0;
  for (auto _ : state)
    recorder.withExported([&](const std::unordered_set<std::string>& exported) {
      rows = shop::filteredRecords(store, top, &exported).records.size();
    });
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(NewOnlyFilterOverACrawl)->Unit(benchmark::kMillisecond);

void RecordACrawl(benchmark::State& state) {
  history::History h(filled().file);
  std::vector<history::Item> items;
  for (int i = 0; i < kCrawlItems; ++i) items.push_back(itemOf(i));
  for (auto _ : state) benchmark::DoNotOptimize(h.recordListed(shopOf(0), items, std::time(nullptr)));
}
BENCHMARK(RecordACrawl)->Unit(benchmark::kMillisecond);

// The first crawl of a 100,000-item shop into an empty history: what `luxi list` of the largest
// listing page spends on its writer thread.
void RecordAFirstCrawlOf100000(benchmark::State& state) {
  std::vector<history::Item> items;
  for (int i = 0; i < 100000; ++i) items.push_back(itemOf(i));
  const fs::path dir = runDir("luxi-history-bench-fresh-");
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(dir, ec);
    auto h = std::make_unique<history::History>(dir / "history.sqlite");
    state.ResumeTiming();
    benchmark::DoNotOptimize(h->recordListed(shopOf(0), items, std::time(nullptr)));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(RecordAFirstCrawlOf100000)->Unit(benchmark::kMillisecond);

void RecordAnExportedLine(benchmark::State& state) {
  history::History h(filled().file);
  int i = 0;
  for (auto _ : state) {
    const int item = (i++ * 7919) % (kShops * kItemsPerShop);
    benchmark::DoNotOptimize(h.recordExported({{itemOf(item), "/home/seller/new.csv"}}, std::time(nullptr)));
  }
}
BENCHMARK(RecordAnExportedLine)->Unit(benchmark::kMicrosecond);

void HandAnExportedLineToTheWriter(benchmark::State& state) {
  history::Recorder recorder(filled().file, {});
  recorder.available();  // opened
  int i = 0;
  for (auto _ : state) {
    const int item = (i++ * 7919) % (kShops * kItemsPerShop);
    recorder.recordExported({itemOf(item), "/home/seller/new.csv"});
  }
  recorder.flush();
}
BENCHMARK(HandAnExportedLineToTheWriter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
