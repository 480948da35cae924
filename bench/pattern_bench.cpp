// What the pattern dialect costs on realistic marketplace pages, per call as the program makes it
// (compile, search, copy out), and on the worst cases that real layout changes produce.

#include <benchmark/benchmark.h>

#include <boost/regex.hpp>

#include "export/field_rules.h"
#include "export/item_details.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "text/gbk.h"
#include "text/pattern.h"
#include "text/text.h"
#include "web/marketplace.h"

namespace {

using namespace luxi;

// The host every generated page here is built for; all pages in this run share it.
const std::string kHost = "127.0.0.1:8080";

// Picks the first catalogue item with at least three pictures and at least one SKU, so the
// captures below meet pictures and sale properties; if no item qualifies, the catalogue's first
// item is used instead.
const market::Item& richItem() {
  for (const auto& item : market::catalogue().items)
    if (item.pictures >= 3 && !item.skus.empty()) return item;
  return market::catalogue().items.front();
}

// Returns the first shop with the given home layout, falling back to the catalogue's first shop
// when none has it, in which case both category pages can come from one shop.
const market::Shop& shopWith(market::HomeLayout layout) {
  for (const auto& shop : market::catalogue().shops)
    if (shop.layout == layout) return shop;
  return market::catalogue().shops.front();
}

// Built once on first use and shared by every benchmark, which keeps the page's construction out
// of all timed loops.
const std::string& itemPage() {
  static const std::string page = market::itemPage(richItem(), kHost);
  return page;
}

// The item page after a redesign dropped the closing markers the rules wait for.
const std::string& itemPageWithoutClosingMarkers() {
  // Strips each closing marker in turn from a copy of the item page, so a rule waiting for one of
  // them can no longer stop at it.
  static const std::string page = [] {
    std::string p = itemPage();
    for (const char* closing : {"</h3>", "</span>", "</em>", "\",", "\" ", "\"}", "\"/>", "\">"})
      p = text::replaceAll(p, closing, "");
    return p;
  }();
  return page;
}

// Keeps the first shop with the most items; the strict comparison means a tie goes to the earlier
// shop.
const market::Shop& bigShop() {
  const market::Shop* best = &market::catalogue().shops.front();
  for (const auto& shop : market::catalogue().shops)
    if (shop.items.size() > best->items.size()) best = &shop;
  return *best;
}

const std::string& listingPage() {
  // Page 1 of the largest shop's listing, built once like the item page.
  static const std::string page = market::listingPage(bigShop(), "", 1, kHost);
  return page;
}

// Renames the price class so that the `<div class="price">` part of kListingItem finds nothing to
// match on this page.
const std::string& listingPageWithRenamedPrice() {
  static const std::string page =
      text::replaceAll(listingPage(), "<div class=\"price\">", "<div class=\"cost\">");
  return page;
}

// The items section lies between two occurrences of this marker; crawlListing converts it with
// text::gbk before use, so it matches the page's bytes.
const std::string kSection = "下一页<(.*?)>下一页";
// Three captures per item: the link, the title text before `</a>`, and the price inside
// `<strong>`.
const char* const kListingItem =
    R"~(class="desc">.*?href=["'](.*?)["'].*?>(.*?)<\/a>.*?<div class="price">.*?<strong>(.*?)<\/strong>)~";

// The rules are built once, outside the loop; each nonempty pattern is then handed to
// text::extract as a string on every iteration.
void applyFieldRules(benchmark::State& state, const std::string& page) {
  const auto rules = exporting::buildFieldRules();
  for (auto _ : state) {
    for (const std::string& pattern : rules.patterns)
      if (!pattern.empty()) benchmark::DoNotOptimize(text::extract(page, pattern, 1));
  }
  // Counts the page eight times per iteration, whatever the number of rules: a 100 kB page run
  // 1,000 times reports 800 MB processed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size() * 8));
  // Page size in kB: a page of 51,200 bytes shows as 50.
  state.counters["page_kB"] = static_cast<double>(page.size()) / 1024;
}

void BM_FieldRules_ItemPage(benchmark::State& state) { applyFieldRules(state, itemPage()); }
void BM_FieldRules_ItemPageWithoutClosingMarkers(benchmark::State& state) {
  applyFieldRules(state, itemPageWithoutClosingMarkers());
}

// Every pattern item capture runs, on one text standing for the item page, the description page
// and the item-info page at once.
void capturePatterns(const std::string& page, const exporting::FieldRules& rules) {
  // Each pattern is given as a string or a fresh text::Pattern on every call, so nothing compiled
  // is kept between iterations.
  for (const std::string& pattern : rules.patterns)
    if (!pattern.empty()) benchmark::DoNotOptimize(text::extract(page, pattern, 1));
  benchmark::DoNotOptimize(
      text::searchAll(text::Pattern(R"~(class="tb-pic tb-s40".*?src="(.*?)")~"), page));
  // Lazy up to the first ` }` with its space, so a closing brace without a space before it does
  // not end the capture.
  benchmark::DoNotOptimize(text::extract(page, R"~("valItemInfo":(\{.*? \}))~", 1));
  benchmark::DoNotOptimize(exporting::salePropertyAliases(page));
  benchmark::DoNotOptimize(text::extract(page, "&skuPvPairs=(.*?)&", 1));
  // Greedy, unlike the captures around it: it takes everything up to the last `';` the search can
  // reach.
  benchmark::DoNotOptimize(text::extract(page, "var desc='(.*)';", 1));
  benchmark::DoNotOptimize(exporting::readShipping(page));
  benchmark::DoNotOptimize(text::extract(page, "location:'(.*?)',", 1));
}

// Rules are built before the loop, so only the captures are timed.
void BM_Capture_ItemPage(benchmark::State& state) {
  const auto rules = exporting::buildFieldRules();
  for (auto _ : state) capturePatterns(itemPage(), rules);
  state.counters["page_kB"] = static_cast<double>(itemPage().size()) / 1024;
}

// A page of partial markers of the size given in MB.
void BM_Capture_PartialMarkerPage(benchmark::State& state) {
  const auto rules = exporting::buildFieldRules();
  // range(0) is in MB; shifting left by 20 multiplies by 1,048,576, so Arg(4) asks for 4,194,304
  // bytes.
  const std::string page =
      market::partialMarkerItemPage(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) capturePatterns(page, rules);
  state.counters["page_kB"] = static_cast<double>(page.size()) / 1024;
}

void crawlListing(benchmark::State& state, const std::string& page) {
  // Converted once outside the loop, while the item pattern below is compiled again on every
  // iteration.
  const std::string section = text::gbk(kSection);
  std::size_t items = 0;
  for (auto _ : state) {
    // Only the text between the markers is searched for items.
    const std::string items_section = text::extract(page, section, 1);
    const text::Pattern item(kListingItem);
    items = text::searchAll(item, items_section).size();
    benchmark::DoNotOptimize(items);
  }
  // Holds the last iteration's count, so the renamed-price page shows whether any items still
  // match.
  state.counters["items"] = static_cast<double>(items);
  state.counters["page_kB"] = static_cast<double>(page.size()) / 1024;
}

void BM_Listing_Page(benchmark::State& state) { crawlListing(state, listingPage()); }
void BM_Listing_PageWithRenamedPrice(benchmark::State& state) {
  crawlListing(state, listingPageWithRenamedPrice());
}

void BM_Categories_ShopHomePage(benchmark::State& state) {
  // Both home pages are built before the loop; only their parsing is timed.
  const std::string flat = market::shopHomePage(shopWith(market::HomeLayout::Flat), kHost);
  const std::string groups = market::shopHomePage(shopWith(market::HomeLayout::Groups), kHost);
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::searchAll(text::Pattern(R"~(class="cat">.*?href=["'](.*?)["']>(.*?)<\/a>)~"), flat));
    benchmark::DoNotOptimize(
        text::extract(flat, R"~(class="cat J_CatHeader">.*?href=.*?>(.*?)<\/a>)~", 1));
    // subMatchText takes capture 1 of each match against the same `groups` string the matches came
    // from.
    const auto groupTexts = text::searchAll(text::Pattern(R"~(class="cat expand".*?>([\s\S]*?)<\/ul)~"), groups);
    for (const auto& g : groupTexts) {
      const std::string group = text::subMatchText(g, groups, 1);
      // Capture 2 is the group heading's title, after its link in capture 1.
      benchmark::DoNotOptimize(text::extract(
          group, R"~(<h4.*?class="cat-hd.*?<a.*?href=["'](.*?)["']>(.*?)<\/a>)~", 2));
      // `[\s\S]*` takes the whole rest of the group after the list's opening tag, line breaks
      // included.
      const std::string list = text::extract(group, R"~(<ul class="cat-bd".*?>([\s\S]*))~", 1);
      benchmark::DoNotOptimize(text::searchAll(text::Pattern(R"~(<a.*?href="(.*?)">(.*?)<\/a>)~"), list));
    }
  }
  state.counters["page_kB"] = static_cast<double>(flat.size() + groups.size()) / 1024;
}

// Every page read is looked through for the marketplace's block and not-answering pages: all
// their signals in one pass, against a look for each signal alone.
void BM_StandInLook_OnePass(benchmark::State& state) {
  // The bytes counter turns both looks into throughput over the same item page, so the pair
  // compares directly.
  for (auto _ : state) benchmark::DoNotOptimize(web::marketplace::standInPage(itemPage()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * itemPage().size()));
}

void BM_StandInLook_EachSignalAlone(benchmark::State& state) {
  const std::vector<std::string>& signals = web::marketplace::standInSignals();
  for (auto _ : state) {
    int found = -1;
    // Stops at the first signal found, so a page with no signal costs one full scan per signal.
    for (std::size_t i = 0; i < signals.size() && found < 0; ++i)
      if (text::contains(itemPage(), signals[i])) found = static_cast<int>(i);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * itemPage().size()));
}

// What compiling costs alone: the share a per-thread cache of compiled patterns could save.
void BM_CompileFieldRules(benchmark::State& state) {
  const auto rules = exporting::buildFieldRules();
  // Constructs each nonempty pattern without searching anything, so this figure is compilation
  // alone.
  for (auto _ : state)
    for (const std::string& pattern : rules.patterns)
      if (!pattern.empty()) benchmark::DoNotOptimize(text::Pattern(pattern));
}

// Each field pattern alone on the item page, two ways side by side: `engine` is the engine's own
// search from the page's start (how every search ran before it began at the pattern's leading
// part), `search` the program's. The pair is measured in one run, so the machine's load weighs on
// both alike.
void registerFieldPatternTable() {
  const auto rules = exporting::buildFieldRules();
  const std::string header = text::utf8FromGbk(rules.csvHeader);
  std::vector<std::string> names;
  // The `<=` bound lets a trailing comma or an empty header still yield a last, empty name: "a,"
  // gives "a" and "", and "" gives one empty name.
  for (std::size_t at = 0; at <= header.size();) {
    const std::size_t comma = std::min(header.find(',', at), header.size());
    names.push_back(header.substr(at, comma - at));
    at = comma + 1;
  }
  for (std::size_t i = 0; i < rules.patterns.size(); ++i) {
    // Copied by value, since each lambda keeps its own pattern and runs after this function has
    // returned.
    const std::string pattern = rules.patterns[i];
    if (pattern.empty()) continue;
    // Names follow the header's field positions; a pattern with no header entry gets "?", giving
    // names like "FieldPattern/3:?/search".
    const std::string name = "FieldPattern/" + std::to_string(i) + ":" +
                             (i < names.size() ? names[i] : std::string("?"));
    benchmark::RegisterBenchmark((name + "/engine").c_str(), [pattern](benchmark::State& state) {
      // Compiled once with Perl syntax outside the timed loop, and the match results are reused,
      // so only regex_search is timed.
      const boost::regex re(pattern, boost::regex_constants::perl);
      const std::string& page = itemPage();
      boost::match_results<std::string::const_iterator> m;
      for (auto _ : state) benchmark::DoNotOptimize(boost::regex_search(page, m, re));
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/search").c_str(), [pattern](benchmark::State& state) {
      // Also compiled once before the loop, so both halves of the pair time searching alone.
      const text::Pattern compiled(pattern);
      for (auto _ : state) benchmark::DoNotOptimize(text::search(compiled, itemPage()));
    })->Unit(benchmark::kMicrosecond);
  }
}

BENCHMARK(BM_FieldRules_ItemPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldRules_ItemPageWithoutClosingMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture_ItemPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Capture_PartialMarkerPage)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Listing_Page)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Listing_PageWithRenamedPrice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Categories_ShopHomePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileFieldRules)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandInLook_OnePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandInLook_EachSignalAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the library's own flags from argv, so anything still left there is
  // unrecognised and ends the run with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Registered after the flags are read and before the run, so a benchmark filter applies to these
  // table entries as to the fixed ones.
  registerFieldPatternTable();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
