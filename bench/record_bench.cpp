// The export record's costs: checking a record against its CSV (what the window does before it
// asks whether to go on, on the UI thread) and appending a line with its entry (once per item,
// under the export file lock) against appending the line alone.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "export/export_files.h"
#include "export/export_record.h"

namespace {

namespace fs = std::filesystem;
using namespace luxi::exporting;

const std::string kHeader = "header\r\n";

// A line of about the size of a real item's (most of it the description).
std::string itemLine(int i) {
  return "item " + std::to_string(i) + "," + std::string(4000, 'x') + ",\r\n";
}

struct Scratch {
  Scratch() {
    dir = fs::temp_directory_path() / ("luxi-record-bench-" + std::to_string(std::random_device{}()));
    folder = (dir / "items").string();
    csv = folder + ".csv";
    fs::create_directories(folder);
    writeWholeFile(csv, kHeader);
    startRecord(folder);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::string folder, csv;
};

void MatchRecord(benchmark::State& state) {
  Scratch s;
  const int items = static_cast<int>(state.range(0));
  for (int i = 0; i < items; ++i)
    appendWrittenItem(s.csv, s.folder, itemLine(i), "http://m/item.htm?id=" + std::to_string(i));
  const std::string csv = *readWholeFile(s.csv), record = *readWholeFile(recordPath(s.folder));
  for (auto _ : state) benchmark::DoNotOptimize(matchRecord(csv, record, kHeader));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * csv.size()));
}
BENCHMARK(MatchRecord)->Arg(480)->Arg(5000)->Unit(benchmark::kMillisecond);

void WrittenItemCountFromFiles(benchmark::State& state) {
  Scratch s;
  for (int i = 0; i < 480; ++i)
    appendWrittenItem(s.csv, s.folder, itemLine(i), "http://m/item.htm?id=" + std::to_string(i));
  for (auto _ : state) benchmark::DoNotOptimize(writtenLinks(s.csv, s.folder, kHeader).size());
}
BENCHMARK(WrittenItemCountFromFiles)->Unit(benchmark::kMillisecond);

void AppendLineAlone(benchmark::State& state) {
  Scratch s;
  const std::string line = itemLine(1);
  for (auto _ : state) appendToFile(s.csv, line);
}
BENCHMARK(AppendLineAlone)->Unit(benchmark::kMicrosecond);

void AppendLineWithEntry(benchmark::State& state) {
  Scratch s;
  const std::string line = itemLine(1);
  for (auto _ : state) appendWrittenItem(s.csv, s.folder, line, "http://m/item.htm?id=1");
}
BENCHMARK(AppendLineWithEntry)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
