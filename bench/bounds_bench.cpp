// What reading the biggest inputs a hostile server can hand us costs: a listing page of many items,
// a shop home page of many categories, and a cookie store of many lines. Each is read once, as the
// program reads it; the CPU time and the most heap the reading held above what was there before
// (the page itself not counted) are printed.
//
// Usage: bounds_bench [listingItems [categories [cookieLines]]]   default: 100000 10000 200000
// Goals: the listing page in at most 1 s of CPU with extra memory at most twice the page; the
// cookie store in at most 1 s, ending at the store's limit.

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "load_average.h"
#include "shop/shop_page_parsers.h"
#include "text/gbk.h"
#include "web/cookie_store.h"

// ---- heap accounting: every allocation of the process counted while it lives ----------------

namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) noexcept {
  if (!p) return;
  liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using namespace luxi;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Measure {
  double cpu0 = cpuSeconds();
  long long live0 = [] {
    peakBytes = liveBytes.load();
    return liveBytes.load();
  }();
  double seconds() const { return cpuSeconds() - cpu0; }
  double extraMb() const { return static_cast<double>(peakBytes.load() - live0) / 1e6; }
};

// A lean listing page as a hostile server would write it: the page-info, the two pagers and
// `items` entries of a link, a title and a price each.
std::string listingPage(long items) {
  std::string page = "<html><body><span class=\"page-info\">1/1</span><div class=\"pagination\">" +
                     text::gbk("<a class=\"page-next\" href=\"x\">下一页</a></div>\r\n<ul>");
  const std::string yuan = text::gbk("元");
  for (long i = 0; i < items; ++i)
    page += "<li><div class=\"desc\"><a href=\"http://127.0.0.1:8080/item.htm?id=" + std::to_string(10000000000 + i) +
            "\">T" + std::to_string(i) + "</a></div><div class=\"price\"><strong>12.00" + yuan +
            "</strong></div></li>\r\n";
  page += text::gbk("</ul><div class=\"pagination\"><span class=\"page-end\">下一页</span></div></body></html>");
  return page;
}

// A home page of `categories` flat categories, then as many again in groups of ten.
std::string homePage(long categories) {
  std::string page = "<html><body><ul class=\"cats-tree J_Cats\">\r\n";
  for (long i = 0; i < categories; ++i)
    page += "<li class=\"cat\"><h4 class=\"cat-hd\"><a class=\"cat-name\" href=\"http://127.0.0.1:8080/shop1/category-" +
            std::to_string(i) + ".htm?search=y\">C" + std::to_string(i) + "</a></h4></li>\r\n";
  for (long g = 0; g < categories / 10; ++g) {
    page += "<li class=\"cat expand\"><h4 class=\"cat-hd\"><a class=\"cat-name\" href=\"http://127.0.0.1:8080/shop1/category-g" +
            std::to_string(g) + ".htm\">G" + std::to_string(g) + "</a></h4>\r\n<ul class=\"cat-bd\">\r\n";
    for (int s = 0; s < 10; ++s)
      page += "<li class=\"sub-cat\"><a class=\"cat-name\" href=\"http://127.0.0.1:8080/shop1/category-s" +
              std::to_string(g * 10 + s) + ".htm\">S</a></li>\r\n";
    page += "</ul>\r\n</li>\r\n";
  }
  page += "</ul></body></html>";
  return page;
}

void benchListing(long items) {
  const std::string page = listingPage(items);
  const Measure m;
  const auto found = shop::listedItems(page);
  std::printf("listing page, %ld items (%.1f MB): %zu items read in %.3f s CPU, extra memory %.1f MB (%.2fx the page)\n",
              items, static_cast<double>(page.size()) / 1e6, found.size(), m.seconds(), m.extraMb(),
              m.extraMb() * 1e6 / static_cast<double>(page.size()));
}

void benchHomePage(long categories) {
  const std::string page = homePage(categories);
  const Measure m;
  const auto flat = shop::flatCategories(page);
  const auto groups = shop::categoryGroups(page);
  std::size_t sub = 0;
  for (const auto& g : groups) sub += g.subcategories.size();
  std::printf("home page, %ld categories (%.1f MB): %zu flat, %zu groups of %zu in %.3f s CPU, extra memory %.1f MB\n",
              categories, static_cast<double>(page.size()) / 1e6, flat.categories.size(), groups.size(), sub,
              m.seconds(), m.extraMb());
}

void benchCookieStore(long lines) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / ("luxi-bounds-bench-" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(file, std::ios::binary);
    out << "# Luxi cookie store\n";
    for (long i = 0; i < lines; ++i)
      out << "shop" << i % 5000 << ".example.com\t1\t/\t0\t0\t4102444800\tc" << i << "\tv" << i << "\n";
  }
  const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
  const Measure m;
  web::useCookieFile(file);
  const double seconds = m.seconds();
  std::size_t kept = 0;
  for (const auto& entry : web::listCookieEntries()) kept += entry.cookies.size();
  std::printf("cookie store, %ld lines (%.1f MB): loaded in %.3f s CPU, %zu cookies kept, extra memory %.1f MB\n",
              lines, mb, seconds, kept, m.extraMb());
  web::useCookieFile({});
  fs::remove(file);
}

}  // namespace

int main(int argc, char** argv) {
  const long items = argc > 1 ? std::atol(argv[1]) : 100000;
  const long categories = argc > 2 ? std::atol(argv[2]) : 10000;
  const long cookieLines = argc > 3 ? std::atol(argv[3]) : 200000;
  std::printf("load average at start: %s\n", luxi::bench::loadAverage().c_str());
  if (items > 0) benchListing(items);
  if (categories > 0) benchHomePage(categories);
  if (cookieLines > 0) benchCookieStore(cookieLines);
  return 0;
}
