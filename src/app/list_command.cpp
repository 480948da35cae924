/*
 * Runs `luxi list`: parse turns the arguments into Options, startCommand readies the command, and
 * listShop fills the window state's item list, which itemLines turns into tab-separated rows for
 * write to put on standard output or in a file. Progress and outcome lines go to the Console, and
 * the history recorder is closed last, so the exit status weighs the listing, the write and that
 * close.
 */
#include "app/list_command.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "app/console.h"
#include "app/history_command.h"
#include "app/language.h"
#include "app/shop_listing.h"
#include "model/item_list.h"
#include "model/window_state.h"
#include "text/gbk.h"

namespace luxi::app {
namespace {

// Marked for translation only; Cli::say looks it up when printed, so `--help` and listUsage print
// the same translated text.
constexpr const char* kUsage = QT_TRANSLATE_NOOP(
    "Cli",
    "Usage: luxi list --shop NAME [--by-category] [--category NAME] [--new] [--out FILE]\n"
    "\n"
    "Lists the items of a shop as the window's \"不分类查\" and \"分类查\" do, without a display: the\n"
    "same shop search, the same two workers reading the listing pages, the same run log lines and\n"
    "messages.\n"
    "\n"
    "  --shop NAME      the shop's name, as you would type it into the window's shop name box.\n"
    "  --by-category    read the shop's category tree first and list its items category by\n"
    "                   category, as \"分类查\" does; without it every item is listed as\n"
    "                   \"不分类查\" lists them.\n"
    "  --category NAME  only the items of one node of the category tree: a category, a category\n"
    "                   group or a sub-category, named as the tree shows it (the first node of\n"
    "                   that name) or by its path, group/sub-category (女装/其他); implies\n"
    "                   --by-category. An unknown name ends with status 1, telling the\n"
    "                   paths there are.\n"
    "  --new            only the items never exported before, by any route, as the window's\n"
    "                   \"只看新宝贝\" lists them (luxi history --help tells more). With nothing\n"
    "                   new a line says so and nothing is written.\n"
    "  --out FILE       write the items to FILE (replaced) instead of standard output.\n"
    "  -h, --help       print this text.\n"
    "\n"
    "Output: one line per item, each link once, in the order the category tree's top node (or the\n"
    "node asked for) shows them: number, title, price, link, category, sub-category, separated by\n"
    "tabs, in UTF-8. A tab or line break inside a text is written as a space.\n"
    "\n"
    "Standard error shows the progress (listing pages read of those planned so far, items found),\n"
    "every run log line and every message the window would show in a box.\n"
    "\n"
    "Ctrl-C acts as the \"暂停\" button: the listing stops, the workers finish their pages and the\n"
    "items found so far are printed; a second Ctrl-C ends the program at once.\n"
    "\n"
    "Exit status: 0 every listing page was read; 1 no shop found, the marketplace not reached or\n"
    "not answering the search, the shop's home page not read, the marketplace's block page, an\n"
    "unknown category, the listing stopped, listing pages given up (after a few tries each; the\n"
    "items found are still printed) or the output not written; 2 wrong usage.\n"
    "\n"
    "Environment: LUXI_MARKETPLACE=host:port points the program at another marketplace server,\n"
    "such as the local one of tools/market; LUXI_COOKIE_FILE names the cookie file to use instead\n"
    "of the user's own, LUXI_HISTORY_FILE the shop history's file.\n");

// The `--shop`, `--category`, `--by-category` and `--new` values go into `shop`; an empty `out`
// means standard output.
struct Options {
  ShopRequest shop;
  std::string out;
};

// Returns 2 so parse can hand it back as the exit status; the message and a short usage both go to
// standard error.
int usageError(const std::string& message) {
  std::cerr << Cli::say("luxi list: %1", {message}) << "\n"
            << Cli::say("Usage: luxi list --shop NAME [--by-category] [--category NAME] [--new] [--out FILE]\n"
                        "luxi list --help tells more.\n");
  return 2;
}

// The options of the command line, or the exit status when there is nothing to run (help, or
// wrong usage told on standard error).
std::optional<int> parse(int argc, char** argv, Options& o) {
  // A repeated option keeps its last value; `--help` ends with 0 only if no earlier argument
  // already ended with 2.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << Cli::say(kUsage) << std::flush;
      return 0;
    }
    const bool valued = arg == "--shop" || arg == "--category" || arg == "--out";
    std::string value;
    // Only arguments starting with "--" split at their first '=': "--shop=女装" gives arg "--shop"
    // and value "女装".
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (valued) {
      // The next argument is taken whatever it is, so "--shop --new" names the shop "--new".
      if (i + 1 >= argc) return usageError(Cli::say("%1 needs a value", {arg}));
      value = argv[++i];
    }
    if (arg == "--shop" || arg == "--category" || arg == "--out") {
      // Catches "--shop=" as well as an empty next argument.
      if (value.empty()) return usageError(Cli::say("%1 needs a value", {arg}));
      (arg == "--shop" ? o.shop.name : arg == "--category" ? o.shop.category : o.out) = value;
    } else if (arg == "--by-category") {
      // arg was cut at '=' when a value was attached, so a difference from argv[i] means
      // "--by-category=..." was given.
      if (arg != argv[i]) return usageError(Cli::say("%1 takes no value", {arg}));
      o.shop.byCategory = true;
    } else if (arg == "--new") {
      if (arg != argv[i]) return usageError(Cli::say("%1 takes no value", {arg}));
      o.shop.newOnly = true;
    } else {
      return usageError(Cli::say("unknown argument %1", {arg}));
    }
  }
  // Checked after the loop, so a missing shop is reported only when every argument was accepted.
  if (o.shop.name.empty()) return usageError(Cli::say("%1 is required", {"--shop"}));
  return std::nullopt;
}

// The rows of the item list, one tab-separated line each.
std::string itemLines() {
  // Reads the item list that listShop refilled; every row gets kColumnCount cells, and only cells
  // after the first are preceded by a tab.
  const model::ItemList& items = model::windowState().itemList();
  std::string out;
  for (int row = 0; row < items.rowCount(); ++row) {
    for (int column = 0; column < model::ItemList::kColumnCount; ++column)
      out += (column == 0 ? "" : "\t") + tsvCell(items.text(row, column));
    out += '\n';
  }
  return out;
}

// False when stdout cannot be flushed or carries its error flag, or when the file fails to open or
// write (good() is checked after close). The file is opened binary and truncated, so its old
// content is replaced.
bool write(const std::string& lines, const std::string& file) {
  if (file.empty()) {
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << lines;
  out.close();
  return out.good();
}

// Lists the shop into the output; the exit status.
int listInto(const Options& o) {
  // listShop has already printed why nothing was listed.
  const ShopListing listing = listShop(o.shop, "luxi list");
  if (!listing.listed) return 1;
  const int rows = model::windowState().itemList().rowCount();
  // With `--new` and no rows, no output is written, not even an empty file; a partial listing
  // still ends with 1.
  if (o.shop.newOnly && rows == 0) {
    Console::instance().line(Cli::say("luxi list: nothing new in the shop %1; nothing written", {o.shop.name}));
    return listing.whole ? 0 : 1;
  }
  // A failed write ends with 1 even after a whole listing.
  if (!write(itemLines(), o.out)) {
    Console::instance().line(o.out.empty() ? Cli::say("luxi list: cannot write the items")
                                           : Cli::say("luxi list: cannot write %1", {o.out}));
    return 1;
  }
  const std::string count = std::to_string(rows);
  // Singular and plural are separate texts, so each is translated as a whole sentence.
  if (o.out.empty())
    Console::instance().line(rows == 1 ? Cli::say("luxi list: %1 item listed", {count})
                                       : Cli::say("luxi list: %1 items listed", {count}));
  else
    Console::instance().line(rows == 1 ? Cli::say("luxi list: %1 item written to %2", {count, o.out})
                                       : Cli::say("luxi list: %1 items written to %2", {count, o.out}));
  // Items are written even when the listing was stopped or pages were given up, but the status is
  // then 1.
  return listing.whole ? 0 : 1;
}

}  // namespace

std::string listUsage() { return Cli::say(kUsage); }

int runListCommand(int argc, char** argv) {
  Options o;
  // Help and usage errors return here, before startCommand runs.
  if (const std::optional<int> status = parse(argc, argv, o)) return *status;
  startCommand();
  // The recorder is closed whatever the listing's status, and a failed close turns a 0 into 1.
  const int status = listInto(o);
  // The listing's records feed the next --new too.
  return closeHistoryRecorder("luxi list") != 0 ? 1 : status;
}

}  // namespace luxi::app
