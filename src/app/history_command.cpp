/*
 * Runs `luxi history`: it parses the arguments, then reads the history file without creating it,
 * and prints either one tab-separated line per shop or one per item of a named shop, or forgets
 * that shop. It also starts the program's history recorder and closes it at a command's end.
 * Closing reports any records the history could not take: a positive count was kept in the
 * journal, a negative one was lost. Text passes through Cli::say for the user's language, and shop
 * names are looked up in their GBK form.
 */
#include "app/history_command.h"

#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/console.h"
#include "app/language.h"
#include "history/history.h"
#include "history/recorder.h"
#include "model/window_state.h"
#include "runtime/release.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::app {
namespace {

// The text is only marked for translation under the "Cli" context here; it is translated when
// Cli::say receives it, in historyUsage and on --help.
constexpr const char* kUsage = QT_TRANSLATE_NOOP(
    "Cli",
    "Usage: luxi history [--shop NAME [--forget]] [--tsv]\n"
    "\n"
    "Shows what the shop history remembers: every item a listing of a shop found, and when it\n"
    "was last exported and into which file. An item never exported, by any route, is new to\n"
    "luxi list --new and luxi export --new. Reads the history's file alone; no network.\n"
    "\n"
    "  (nothing)      the shops remembered, one per line: name, address, items, items exported.\n"
    "  --shop NAME    the shop's items, one per line in the order they were first listed: id,\n"
    "                 title, price, first listed, last listed, last exported (empty: never),\n"
    "                 file.\n"
    "  --forget       with --shop: forgets the shop and the items no other shop lists, so that\n"
    "                 they are all new again.\n"
    "  --tsv          no header line: only the tab-separated lines, for other programs.\n"
    "  -h, --help     print this text.\n"
    "\n"
    "Output is tab-separated, after a header line naming the columns; times are local,\n"
    "YYYY-MM-DD HH:MM:SS. It is in GBK (GB18030) under a locale whose codeset is GBK, GB2312\n"
    "or GB18030, in UTF-8 otherwise.\n"
    "\n"
    "Exit status: 0 done; 1 no shop of that name, or the history could not be read or written;\n"
    "2 wrong usage.\n"
    "\n"
    "Environment: LUXI_HISTORY_FILE names the history's file instead of the user's own\n"
    "(history.sqlite in $XDG_DATA_HOME/luxi or ~/.local/share/luxi; LUXI_COOKIE_FILE does not move it).\n");

// Prints the message and a short usage to stderr, and returns 2, the wrong-usage exit status, for
// the caller to return directly.
int usageError(const std::string& message) {
  std::cerr << Cli::say("luxi history: %1", {message}) << "\n"
            << Cli::say("Usage: luxi history [--shop NAME [--forget]] [--tsv]\n"
                        "luxi history --help tells more.\n");
  return 2;
}

// A zero time stands for never and gives an empty cell, so an item never exported shows nothing in
// its last-exported column.
std::string when(std::int64_t seconds) {
  if (seconds == 0) return {};
  return text::localTime(static_cast<std::time_t>(seconds), "%Y-%m-%d %H:%M:%S");
}

}  // namespace

std::string historyUsage() { return Cli::say(kUsage); }

void startHistoryRecorder() {
  // The recorder's notices go to the window's run log as error lines, not to a stream.
  history::startRecorder(history::defaultFile(), [](const std::string& notice) {
    model::windowState().runLog().addLine(model::LogIcon::Error, notice);
  });
  // The release hook closes the recorder, so records still pending are written when the program
  // ends.
  runtime::onRelease([] {
    if (history::Recorder* recorder = history::recorder()) recorder->close();
  });
}

int closeHistoryRecorder(const std::string& command) {
  history::Recorder* recorder = history::recorder();
  if (!recorder) return 0;
  // A result of 0 means everything was written. A positive n means n records were kept in the
  // journal. A negative n means -n records were lost; for example, -3 gives "3 history records
  // could not be written, nor kept".
  const int kept = recorder->close();
  if (kept == 0) return 0;
  Console& console = Console::instance();
  // Run log lines not yet shown, such as the recorder's notices, appear before this summary line.
  console.showNewLogLines();
  const std::string journal = history::journalFile(recorder->file()).string();
  console.line(kept > 0 ? Cli::say("%1: %2 history records could not be written; kept in %3 and written by "
                                   "the next run that opens the history",
                                   {command, std::to_string(kept), journal})
                        : Cli::say("%1: %2 history records could not be written, nor kept in %3",
                                   {command, std::to_string(-kept), journal}));
  return 1;
}

int runHistoryCommand(int argc, char** argv) {
  std::string shop;
  bool forget = false;
  bool tsv = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      std::cout << Cli::say(kUsage) << std::flush;
      return 0;
    }
    // Splits any "--x=value" argument at its first '='. For "--shop=Foo", arg becomes "--shop" and
    // value becomes "Foo". For "--shop=", value is empty and is refused below.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (arg == "--shop") {
      if (i + 1 >= argc) return usageError(Cli::say("%1 needs a name", {"--shop"}));
      value = argv[++i];
    }
    if (arg == "--shop") {
      if (value.empty()) return usageError(Cli::say("%1 needs a name", {"--shop"}));
      shop = value;
    } else if (arg == "--forget" && arg == argv[i]) {
      forget = true;
    } else if (arg == "--tsv" && arg == argv[i]) {
      tsv = true;
    } else {
      return usageError(Cli::say("unknown argument %1", {argv[i]}));
    }
  }
  // --forget without --shop would have no shop to forget, so it is wrong usage.
  if (forget && shop.empty()) return usageError(Cli::say("--forget goes with --shop"));

  const std::filesystem::path file = history::defaultFile();
  std::error_code ec;
  if (file.empty() || !std::filesystem::exists(file, ec)) {
    // Reading creates nothing: an empty history is simply one without shops.
    if (!shop.empty()) {
      std::cerr << Cli::say("luxi history: no shop %1 in the history (%2)", {shop, file.string()}) << "\n";
      return 1;
    }
    if (!tsv) std::cout << Cli::say("shop\taddress\titems\texported") << std::endl;
    return 0;
  }
  bool faulted = false;
  // Each notice is converted from GBK for the terminal and sets faulted. A listing that still
  // printed then ends with status 1.
  history::History h(file, [&](const std::string& notice) {
    std::cerr << Cli::say("luxi history: %1", {text::utf8FromGbk(notice)}) << "\n";
    faulted = true;
  });
  if (!h.available()) return 1;
  // Records an earlier program could not write are in the history now: no fault.
  if (h.fromJournal() > 0) std::cerr << Cli::say("luxi history: %1", {text::utf8FromGbk(history::journalWrittenText(h.fromJournal()))}) << "\n";

  if (shop.empty()) {
    if (!tsv) std::cout << Cli::say("shop\taddress\titems\texported") << '\n';
    for (const history::ShopSummary& s : h.shops())
      std::cout << tsvCell(s.shop.name) << '\t' << tsvCell(s.shop.address) << '\t' << s.items << '\t'
                << s.exported << '\n';
    return faulted ? 1 : 0;
  }
  // The history is searched by the GBK form of the name the user typed.
  const std::string name = text::gbk(shop);
  if (h.shopsNamed(name).empty()) {
    std::cerr << Cli::say("luxi history: no shop %1 in the history (%2)", {shop, file.string()}) << "\n";
    return 1;
  }
  if (forget) {
    // A negative count means forgetting failed; the exit status is then 1.
    const int forgotten = h.forgetShop(name);
    if (forgotten < 0) return 1;
    std::cerr << Cli::say("luxi history: forgot the shop %1; its items are new again", {shop}) << "\n";
    return 0;
  }
  if (!tsv)
    std::cout << Cli::say("id\ttitle\tprice\tfirst listed\tlast listed\tlast exported\tfile") << '\n';
  for (const history::Remembered& r : h.shopItems(name))
    std::cout << r.item.id << '\t' << tsvCell(r.item.title) << '\t' << tsvCell(r.item.price) << '\t'
              << when(r.firstListed) << '\t' << when(r.lastListed) << '\t' << when(r.lastExported)
              << '\t' << tsvCell(r.file, false) << '\n';
  std::cout << std::flush;
  return faulted ? 1 : 0;
}

}  // namespace luxi::app
