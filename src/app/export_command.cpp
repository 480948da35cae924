#include "app/export_command.h"

#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/console.h"
#include "app/history_command.h"
#include "app/language.h"
#include "app/shop_listing.h"
#include "app/shop_queue.h"
#include "export/export_record.h"
#include "export/export_run.h"
#include "export/field_rules.h"
#include "export/file_summary.h"
#include "export/link_adding.h"
#include "export/shop_queue.h"
#include "model/run_log.h"
#include "model/window_state.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = QT_TRANSLATE_NOOP(
    "Cli",
    "Usage: luxi export --links TEXT --out FILE.csv [--resume | --overwrite] [--log FILE]\n"
    "                   [--retries N] [RULES]\n"
    "       luxi export --shop NAME [--by-category] [--category NAME] [--new] --out FILE.csv\n"
    "                   [--resume | --overwrite] [--log FILE] [--retries N] [RULES]\n"
    "       luxi export --shop A --shop B ... [--shops-file FILE] [--new] --out-dir DIR\n"
    "                   [--pause SECONDS] [--resume] [--log FILE] [--retries N] [RULES]\n"
    "RULES: [--markup PERCENT] [--add YUAN] [--round cent|yuan|.90] [--stock N]\n"
    "       [--replace 'FIND=>REPLACE']... [--remove-keeper] [--clear-shop-categories] [--rules FILE]\n"
    "\n"
    "Exports items into a bulk-upload CSV file (GBK) with their pictures in a folder beside it,\n"
    "as the window's \"添加链接\" and \"下载这些宝贝为CSV文件\" do, without a display: the same five\n"
    "workers, the same run log lines and the same messages.\n"
    "\n"
    "  --links TEXT    the text you would paste into the links box: every run of 10 or 11 digits\n"
    "                  is an item id, so whole item links, bare ids, one per line or all on one\n"
    "                  line will do. --links @FILE reads the text from FILE, --links - from\n"
    "                  standard input. An id given again is skipped (one row per item): a line\n"
    "                  says how many, and it is no failure.\n"
    "  --shop NAME     instead of links: every item of the shop of that name, listed as the\n"
    "                  window's \"不分类查\" lists them (see luxi list --help), each link once.\n"
    "  --by-category   list the shop by its categories, as \"分类查\" does.\n"
    "  --category NAME only the items of one node of the shop's category tree (a category, a\n"
    "                  category group or a sub-category), named as the tree shows it or by its\n"
    "                  path, group/sub-category (女装/其他); implies --by-category. An unknown\n"
    "                  name ends with status 1, telling the paths there are.\n"
    "  --new           with --shop: only the items never exported before, by any route, as the\n"
    "                  window's \"只看新宝贝\" lists them (luxi history --help tells more). With\n"
    "                  nothing new a line says so, the status is 0 and no file is written (an\n"
    "                  existing one stays as it was). With --resume or --overwrite, the items of\n"
    "                  the export in FILE.csv stay part of its list.\n"
    "  --out FILE.csv  the CSV file to write, replaced if it exists and its export finished. The\n"
    "                  pictures go into the folder FILE beside it; .tbi files of an earlier run\n"
    "                  there are removed. An export into a file whose export is unfinished\n"
    "                  (stopped, killed, or items given up) is refused with status 2 unless\n"
    "                  --resume or --overwrite says what to do with it. One export writes a file\n"
    "                  at a time: another one into it is refused, naming the file (status 1).\n"
    "  --resume        go on with an export into FILE.csv that was stopped, killed or cut short:\n"
    "                  the items already in it stay, with their pictures, and only the others\n"
    "                  are exported (give the same items again). Without an earlier export to\n"
    "                  go on from, the run simply starts, so the same command can be repeated\n"
    "                  until it exits 0. A file holding items that are not among those given\n"
    "                  (another export's) is refused with status 2 and left as it was.\n"
    "  --overwrite     replace FILE.csv even when its export is unfinished; its items lose their\n"
    "                  \"exported\" mark in the shop history (an item exported into another file\n"
    "                  keeps it), so --new offers them again.\n"
    "  --log FILE      also save the run log to FILE when the program ends, as the window's\n"
    "                  \"保存日志\" does: GBK, one \"N：text\" line per log line, CR LF line ends.\n"
    "  --retries N     give an item up after N failed downloads of its pages (default 5; the\n"
    "                  pause between tries of an item doubles from 1 second; the window gives\n"
    "                  up after 5 too). 0 retries until stopped.\n"
    "  --out-dir DIR   a queue of shops: each --shop (and each shop of --shops-file) in turn,\n"
    "                  into DIR/NAME-YYYYMMDD.csv with its picture folder beside it (NAME as\n"
    "                  given, trimmed, with \"/\" and control characters made \"_\"; the local\n"
    "                  date when that shop starts; -2, -3, ... when a file of that name is\n"
    "                  there). Standard error gets one line per shop, standard output a table\n"
    "                  (shop, found, new, written, missing, file, state). A shop with nothing\n"
    "                  new writes no file; a shop not found or not reached is told and the\n"
    "                  queue goes on; the block page or the verification page stops it, the\n"
    "                  shops after it told as not started; Ctrl-C stops the shop being\n"
    "                  exported as for one export, and the queue with it. The status is 0 only\n"
    "                  when every shop is whole. An unfinished file in DIR of a shop of the\n"
    "                  queue is refused (status 2) unless --resume is given: then the unfinished\n"
    "                  files are gone on with, whatever their date, and the shops the queue\n"
    "                  finished before are left alone. With several shops, --out, --by-category,\n"
    "                  --category and --overwrite are wrong usage.\n"
    "  --shops-file FILE  the queue's shops from FILE (UTF-8): one name a line, \"#\" starting\n"
    "                  a comment line.\n"
    "  --pause SECONDS the queue's wait between two shops (default 10), twice that after a\n"
    "                  shop met the marketplace's busy page, so that a long queue does not get\n"
    "                  the seller blocked.\n"
    "  -h, --help      print this text.\n"
    "\n"
    "Export rules change what is written, in every row (without them the cells are the source\n"
    "shop's own):\n"
    "  --markup PERCENT  every price (宝贝价格 and each price in 销售属性组合) becomes\n"
    "                  old x (1 + PERCENT/100) + YUAN, rounded half up to the cent; PERCENT may\n"
    "                  be negative (-100 to 10000, at most two decimals).\n"
    "  --add YUAN      the fixed amount added after the mark-up (may be negative).\n"
    "  --round cent|yuan|.90  then: no further change (cent, the default), the nearest whole\n"
    "                  yuan (halves up), or the smallest price at or above it ending in .90.\n"
    "                  No price is ever below 0.01.\n"
    "  --stock N       N replaces 宝贝数量 and every quantity in 销售属性组合.\n"
    "  --replace 'FIND=>REPLACE'  replaces FIND by REPLACE in 宝贝名称 and 宝贝描述, on whole\n"
    "                  characters; an empty REPLACE removes FIND. Repeatable, applied in order.\n"
    "  --remove-keeper removes the source keeper's sentence (\"掌柜 '...'说：...\") from 宝贝描述.\n"
    "  --clear-shop-categories  leaves 店铺类目 empty (the source shop's categories).\n"
    "  --rules FILE    reads rules from FILE (UTF-8): one \"key = value\" a line, the keys being\n"
    "                  the long option names without \"--\" (yes or no for the two switches),\n"
    "                  \"#\" starting a comment; the window's \"导出设置…\" saves such files.\n"
    "                  A wrong line is named and the status is 2. Options after --rules override\n"
    "                  it; replacements add up, the file's first.\n"
    "A title longer than 60 bytes after the rules is cut at a character and the run log says so.\n"
    "The export record keeps the rules: --resume without rule options goes on with the file's\n"
    "rules; --resume with rule options that differ from them is refused with status 2, naming\n"
    "the difference. luxi export applies only the rules its own command line gives.\n"
    "\n"
    "While it runs, standard error shows a progress bar (items written / total, the item being\n"
    "downloaded) when it is a terminal, plain \"progress N/TOTAL\" lines otherwise, and every run\n"
    "log line and every message the window would show in a box.\n"
    "\n"
    "With --shop, standard error first shows the listing's progress (pages read of those planned,\n"
    "items found) and its messages; Ctrl-C then acts as \"暂停\": the listing stops and the items\n"
    "found so far are exported. No shop found, the marketplace's block page or an unknown\n"
    "category end the program with status 1; listing pages given up are told, and their items\n"
    "are missing: the others are exported, and the status is 1.\n"
    "\n"
    "Ctrl-C acts as the \"停止\" button: the items being downloaded are finished and written, then\n"
    "the program ends; a second Ctrl-C ends it at once. Ctrl-C while the links are being added\n"
    "ends the program at once.\n"
    "\n"
    "When the marketplace answers no request for about 10 seconds (no connection), the run stops\n"
    "as Ctrl-C stops it and says so: the items written stay, and the same command with --resume\n"
    "goes on later. Link adding that reaches no marketplace says so too.\n"
    "\n"
    "An id whose item page cannot be read after a couple of tries, or names no item (a deleted\n"
    "item), is not added: the run log says so, the others are exported, and the last line names\n"
    "every id not added and every item given up. A picture that still fails after its own tries\n"
    "is left out and its item written without it: the run log and the last line name it (item id,\n"
    "position), the export record keeps it, and the status is 1.\n"
    "\n"
    "A record the shop history cannot take now (another program holds it, a full disk) is tried\n"
    "again while the program runs; what is still unwritten at its end is kept in a journal\n"
    "beside the history file (HISTORY.pending), written by the next program that opens the\n"
    "history, and the status is 1.\n"
    "\n"
    "Exit status: 0 every item was written; 1 items not written (not added, given up, stopped,\n"
    "the file could not be written or is being written by another export), pictures left out,\n"
    "history records not written, no item found, or the log not saved, and with --shop no shop\n"
    "found, the block page, an unknown category, the listing stopped or pages given up; 2 wrong\n"
    "usage, or an unfinished file without --resume or --overwrite, or --resume into another\n"
    "export's file.\n"
    "\n"
    "Environment: LUXI_MARKETPLACE=host:port points the program at another marketplace server,\n"
    "such as the local one of tools/market; LUXI_COOKIE_FILE names the cookie file to use instead\n"
    "of the user's own, LUXI_HISTORY_FILE the shop history's file.\n");

// ---- Arguments ----

struct Options {
  std::string links;
  std::string shop;  // UTF-8; instead of links
  std::vector<std::string> shops;  // every --shop and the --shops-file's names, in order
  std::string shopsFile;
  std::string outDir;  // a queue of shops: one dated file per shop in this folder
  int pauseSeconds = 10;
  bool pauseGiven = false;
  bool byCategory = false;
  std::string category;
  std::string out;
  std::string log;
  int retries = exporting::kDefaultRowTries;
  bool resume = false;
  bool overwrite = false;
  bool newOnly = false;
  exporting::ExportRules rules;
  bool rulesGiven = false;  // any rule option or --rules
};

// What is wrong with a rule's value, in the command line's words.
std::string ruleErrorText(exporting::RuleError e) {
  using exporting::RuleError;
  switch (e) {
    case RuleError::markup: return Cli::say("markup takes a percent from -100 to 10000 with at most two decimals");
    case RuleError::add: return Cli::say("add takes yuan from -100000 to 100000 with at most two decimals");
    case RuleError::round: return Cli::say("round takes cent, yuan or .90");
    case RuleError::stock: return Cli::say("stock takes a whole number from 0 to 999999");
    case RuleError::replace:
      return Cli::say("replace takes FIND=>REPLACE: FIND not empty, only characters GBK holds, no control characters");
    case RuleError::yesNo: return Cli::say("a switch takes yes or no");
    case RuleError::unknownKey:
      return Cli::say("unknown key (the keys are markup, add, round, stock, replace, remove-keeper, "
                      "clear-shop-categories)");
    case RuleError::noLine: return Cli::say("not a \"key = value\" line");
    case RuleError::none: break;
  }
  return {};
}

int usageError(const std::string& message) {
  std::cerr << Cli::say("luxi export: %1", {message}) << "\n"
            << Cli::say("Usage: luxi export --links TEXT --out FILE.csv [--resume | --overwrite] [--log FILE] [--retries N] [RULES]\n"
                        "       luxi export --shop NAME [--by-category] [--category NAME] --out FILE.csv ...\n"
                        "       luxi export --shop A --shop B ... [--shops-file FILE] --out-dir DIR ...\n"
                        "luxi export --help tells more.\n");
  return 2;
}

bool readLinks(const std::string& arg, std::string& links) {
  if (arg == "-") {
    links.assign(std::istreambuf_iterator<char>(std::cin), {});
    return !std::cin.bad();
  }
  if (!arg.empty() && arg[0] == '@') {
    std::ifstream in(arg.substr(1), std::ios::binary);
    if (!in) return false;
    links.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
  }
  links = arg;
  return true;
}

// The picture folder is the CSV path without ".csv", so that part must be there, and a name
// before it: "dir/.csv" would make the folder "dir/" itself.
bool isCsvPath(const std::string& path) {
  if (exporting::pictureFolderFor(path).empty()) return false;
  std::string suffix = path.substr(path.size() - 4);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".csv";
}

enum class Parsed { kRun, kHelp, kWrong };

Parsed parse(int argc, char** argv, Options& o, int& status) {
  bool haveLinks = false;
  exporting::ExportRules commandLineRules;  // only its replacements
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << Cli::say(kUsage) << std::flush;
      return Parsed::kHelp;
    }
    std::string value;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (arg == "--links" || arg == "--out" || arg == "--log" || arg == "--retries" || arg == "--shop" ||
               arg == "--category" || arg == "--markup" || arg == "--add" || arg == "--round" || arg == "--stock" ||
               arg == "--replace" || arg == "--rules" || arg == "--shops-file" || arg == "--out-dir" ||
               arg == "--pause") {
      if (i + 1 >= argc) return status = usageError(Cli::say("%1 needs a value", {arg})), Parsed::kWrong;
      value = argv[++i];
    }
    if (arg == "--resume" || arg == "--overwrite") {
      if (arg != argv[i]) return status = usageError(Cli::say("%1 takes no value", {arg})), Parsed::kWrong;
      (arg == "--resume" ? o.resume : o.overwrite) = true;
    } else if (arg == "--new") {
      if (arg != argv[i]) return status = usageError(Cli::say("%1 takes no value", {arg})), Parsed::kWrong;
      o.newOnly = true;
    } else if (arg == "--links") {
      if (!readLinks(value, o.links))
        return status = usageError(Cli::say("cannot read the links from %1", {value})), Parsed::kWrong;
      haveLinks = true;
    } else if (arg == "--shop" || arg == "--category") {
      if (value.empty()) return status = usageError(Cli::say("%1 needs a name", {arg})), Parsed::kWrong;
      if (arg == "--shop") {
        o.shops.push_back(trimmedName(value));
        if (o.shops.back().empty()) return status = usageError(Cli::say("%1 needs a name", {arg})), Parsed::kWrong;
      } else {
        o.category = value;
      }
    } else if (arg == "--shops-file") {
      std::ifstream in(value, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      std::error_code ec;
      if (!fs::is_regular_file(value, ec) || (!in.good() && !in.eof()))
        return status = usageError(Cli::say("cannot read the shops file %1", {value})), Parsed::kWrong;
      for (std::string& shop : shopsFromText(text)) o.shops.push_back(std::move(shop));
      o.shopsFile = value;
    } else if (arg == "--out-dir") {
      if (value.empty()) return status = usageError(Cli::say("--out-dir needs a folder")), Parsed::kWrong;
      o.outDir = value;
    } else if (arg == "--pause") {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || n < 0 || n > 86400)
        return status = usageError(Cli::say("--pause takes whole seconds from 0 to 86400")), Parsed::kWrong;
      o.pauseSeconds = static_cast<int>(n);
      o.pauseGiven = true;
    } else if (arg == "--by-category") {
      if (arg != argv[i]) return status = usageError(Cli::say("%1 takes no value", {arg})), Parsed::kWrong;
      o.byCategory = true;
    } else if (arg == "--out") {
      o.out = value;
    } else if (arg == "--log") {
      if (value.empty()) return status = usageError(Cli::say("--log needs a file name")), Parsed::kWrong;
      o.log = value;
    } else if (arg == "--retries") {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || n < 0 || n > 1000000)
        return status = usageError(Cli::say("--retries takes a whole number from 0")), Parsed::kWrong;
      o.retries = static_cast<int>(n);
    } else if (arg == "--markup" || arg == "--add" || arg == "--round" || arg == "--stock") {
      o.rulesGiven = true;
      if (const auto e = exporting::setRule(o.rules, arg.substr(2), value); e != exporting::RuleError::none)
        return status = usageError(ruleErrorText(e)), Parsed::kWrong;
    } else if (arg == "--replace") {
      o.rulesGiven = true;
      if (const auto e = exporting::setRule(commandLineRules, "replace", value); e != exporting::RuleError::none)
        return status = usageError(ruleErrorText(e)), Parsed::kWrong;
    } else if (arg == "--remove-keeper" || arg == "--clear-shop-categories") {
      if (arg != argv[i]) return status = usageError(Cli::say("%1 takes no value", {arg})), Parsed::kWrong;
      o.rulesGiven = true;
      exporting::setRule(o.rules, arg.substr(2), "yes");
    } else if (arg == "--rules") {
      o.rulesGiven = true;
      std::ifstream in(value, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      std::error_code ec;
      if (!fs::is_regular_file(value, ec) || (!in.good() && !in.eof()))
        return status = usageError(Cli::say("cannot read the rules file %1", {value})), Parsed::kWrong;
      int line = 0;
      if (const auto e = exporting::readRulesText(text, o.rules, line); e != exporting::RuleError::none)
        return status = usageError(Cli::say("%1, line %2: %3", {value, std::to_string(line), ruleErrorText(e)})),
               Parsed::kWrong;
    } else {
      return status = usageError(Cli::say("unknown argument %1", {arg})), Parsed::kWrong;
    }
  }
  // The files' replacements first, then the command line's, each in its order.
  for (auto& r : commandLineRules.replacements) o.rules.replacements.push_back(std::move(r));
  const bool queue = o.shops.size() > 1 || !o.outDir.empty() || !o.shopsFile.empty();
  if (queue) {
    if (haveLinks) return status = usageError(Cli::say("give either --links or --shop")), Parsed::kWrong;
    if (!o.out.empty() || o.byCategory || !o.category.empty() || o.overwrite)
      return status = usageError(Cli::say("a queue of shops (several --shop, --shops-file or --out-dir) writes into "
                                          "--out-dir; --out, --by-category, --category and --overwrite do not go "
                                          "with it")),
             Parsed::kWrong;
    if (o.shops.empty())
      return status = usageError(o.shopsFile.empty() ? Cli::say("give either --links or --shop")
                                                     : Cli::say("the shops file names no shop")),
             Parsed::kWrong;
    if (o.outDir.empty()) return status = usageError(Cli::say("%1 is required", {"--out-dir"})), Parsed::kWrong;
    return Parsed::kRun;
  }
  if (o.pauseGiven) return status = usageError(Cli::say("--pause goes with --out-dir")), Parsed::kWrong;
  if (!o.shops.empty()) o.shop = o.shops.front();
  if (haveLinks == !o.shop.empty()) return status = usageError(Cli::say("give either --links or --shop")), Parsed::kWrong;
  if (o.shop.empty() && (o.byCategory || !o.category.empty() || o.newOnly))
    return status = usageError(Cli::say("--by-category, --category and --new go with --shop")), Parsed::kWrong;
  if (o.resume && o.overwrite)
    return status = usageError(Cli::say("--resume and --overwrite do not go together")), Parsed::kWrong;
  if (o.out.empty()) return status = usageError(Cli::say("%1 is required", {"--out"})), Parsed::kWrong;
  if (!isCsvPath(o.out))
    return status = usageError(Cli::say("--out must name a file ending in .csv")), Parsed::kWrong;
  return Parsed::kRun;
}

// ---- The run ----

// The links box holds GBK text. What comes from a terminal or a file is mostly UTF-8; only the
// digit runs matter, and they come through the conversion unchanged whatever the text was.
std::string boxText(const std::string& links) { return text::gbk(links); }

// Writes the run log to `file` as the window's save-log does; an empty log gives an empty file,
// so the file never shows the log of an earlier run. False when it could not be written.
bool saveRunLog(const std::string& file) {
  switch (model::saveLog(model::windowState().runLog(), file)) {
    case model::SaveOutcome::Saved:
      return true;
    case model::SaveOutcome::NothingToSave: {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      return out.good();
    }
    case model::SaveOutcome::Failed:
      break;
  }
  return false;
}

// Ends with `status`, saving the log first when asked to; a log not saved makes the status 1, and
// so do records the shop history could not take: the next --new would offer their items again.
int finish(const Options& o, int status) {
  Console::instance().endStatus();
  if (closeHistoryRecorder("luxi export") != 0) status = 1;
  if (!o.log.empty() && !saveRunLog(o.log)) {
    Console::instance().line(Cli::say("luxi export: cannot write the log file %1", {o.log}));
    return 1;
  }
  return status;
}

struct LinkAdding {
  std::atomic<bool> done{false};
  exporting::LinksAdded result;  // written by the worker before done, read after it
};

// Link adding on a worker of its own, as the window's button runs it, so that Ctrl-C is heard.
// Nothing when interrupted.
std::optional<exporting::LinksAdded> addLinks(const std::string& links) {
  auto job = std::make_shared<LinkAdding>();
  web::WakeSignal& wake = commandWake();
  web::WakeSignal* raised = &wake;  // it outlives the worker
  model::WindowState& window = model::windowState();
  // Every row added wakes the loop below to show it.
  window.setChangeListener([raised](unsigned) { raised->raise(); });
  std::thread([job, box = boxText(links), raised] {
    try {
      job->result = exporting::addLinks(box);
    } catch (...) {
      // A worker never takes the program down; no row added is reported as such.
    }
    job->done = true;
    raised->raise();
  }).detach();

  Console& console = Console::instance();
  const model::ItemList& items = window.itemList();
  bool done = false;
  while (!done) {
    // Cleared before the look, so that a change after it ends the wait below at once.
    wake.clear();
    done = job->done;
    if (interrupted()) break;
    console.status(Cli::say("adding links: %1 found", {std::to_string(items.rowCount())}));
    if (!done) wake.waitUntil(web::WakeSignal::Clock::now() + std::chrono::seconds(60));
  }
  window.setChangeListener({});
  if (!done) return std::nullopt;
  console.endStatus();
  return job->result;
}

// The summary's words for a run that met the block page or the verification page.
std::string stoppedAtRefusal(bool verification) {
  return verification ? Cli::say(", stopped: the marketplace asks for verification; complete it in a browser on "
                                 "the marketplace, then run the command again")
                      : Cli::say(", stopped at the marketplace's block page");
}

std::string joined(const std::vector<std::string>& ids) {
  std::string s;
  for (const std::string& id : ids) s += (s.empty() ? "" : " ") + id;
  return s;
}

// Ids of the rows given up, in the order they were given up; shared with the workers.
class GivenUp {
 public:
  void add(std::string id) {
    std::lock_guard lock(mutex_);
    ids_.push_back(std::move(id));
  }
  std::vector<std::string> ids() const {
    std::lock_guard lock(mutex_);
    return ids_;
  }
  // The ids given up so far, forgotten here: a queue tells each shop's own.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(ids_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ids_;
};

// What the export was asked for beyond the rows of the item list: with --links, the ids given and
// those that could not be added; with --shop, the items found.
struct Asked {
  int given = 0;
  std::vector<std::string> notAdded;
};

// The record of an earlier export in the --out file; nothing when there is none to go on from.
std::optional<exporting::WrittenItems> earlierExport(const Options& o) {
  return exporting::readRecord(o.out, exporting::pictureFolderFor(o.out),
                               exporting::fieldRules()->csvHeader);
}

// An unfinished export is never replaced without being told what to do with it: its items would be
// in no file, while the history counts them as exported.
int refuseUnfinished(const Options& o) {
  const auto earlier = earlierExport(o);
  const std::size_t written = earlier ? earlier->links.size() : 0;
  Console::instance().line(Cli::say("luxi export: the export into %1 is unfinished (%2 items written); add "
                                    "--resume to go on with it or --overwrite to replace it",
                                    {o.out, std::to_string(written)}));
  return 2;
}

// Whether the --out file holds an unfinished export that this run would replace without being
// told to.
bool wouldReplaceUnfinished(const Options& o) { return !o.resume && !o.overwrite && exporting::unfinishedExport(o.out); }

// Going on with an export writes the rest with the rules its record holds: without rule options
// they are taken over; rule options that differ refuse the run (status 2), naming the difference,
// since one file would then hold rows written by two rule sets. 0 when the run may go on.
int takeRecordRules(Options& o) {
  if (!o.resume) return 0;
  const auto earlier = earlierExport(o);
  if (!earlier || earlier->links.empty()) return 0;
  if (!o.rulesGiven) {
    o.rules = earlier->rules;
    return 0;
  }
  if (o.rules == earlier->rules) return 0;
  std::string differences;
  for (const std::string& d : exporting::ruleDifferences(earlier->rules, o.rules))
    differences += (differences.empty() ? "" : "; ") + d;
  Console::instance().line(Cli::say("luxi export: the %1 items in %2 were written with other rules (file → given: "
                                    "%3); --resume goes on only with the same rules (leave the rule options out "
                                    "to use the file's), --overwrite starts over",
                                    {std::to_string(earlier->links.size()), o.out, differences}));
  return 2;
}

// The policy of the runs started from now on: a row is given up after o.retries failed tries,
// told at once, and its id kept in `givenUp` for the closing line.
void setGivenUpPolicy(const Options& o, const std::shared_ptr<GivenUp>& givenUp) {
  const int retries = o.retries;
  exporting::setExportPolicy({retries, [retries, givenUp](int row, const std::string& reason) {
                                const model::ItemList& items = model::windowState().itemList();
                                const std::string link = items.text(row, model::ItemList::kLink);
                                const std::string id = text::itemIdOf(link);
                                // A link without an id still names its item in the summary.
                                givenUp->add(id.empty() ? "\"" + text::utf8FromGbk(items.text(row, model::ItemList::kTitle)) + "\""
                                                        : id);
                                const std::string title = text::utf8FromGbk(items.text(row, model::ItemList::kTitle));
                                Console::instance().line(
                                    link.empty()      ? Cli::say("given up, it has no link: %1", {title})
                                    : reason.empty() ? Cli::say("given up after %1 failed tries: %2  %3",
                                                                {std::to_string(retries), title, link})
                                                     : Cli::say("given up at once (%1): %2  %3",
                                                                {text::utf8FromGbk(reason), title, link}));
                              }});
}

// The closing line of the ended `run` into o.out over `total` rows. Returns the exit status: 0
// every item asked for written.
int tellExportEnd(const Options& o, const Asked& asked, int total, const exporting::ExportRun& run, bool stopping,
                  const std::vector<std::string>& givenUpIds) {
  Console& console = Console::instance();
  console.showNewLogLines();
  console.endStatus();

  // The whole file, the items an earlier run wrote included, not only this run's counts.
  const exporting::ExportReport report = run.report();
  const exporting::FileSummary file = run.fileSummary();
  const exporting::EndedFile ended = exporting::endedFile(run, total);
  const int written = ended.written;
  const bool allWritten = ended.allWritten;
  std::string summary = Cli::say("luxi export: %1 of %2 items written to %3",
                                 {std::to_string(written), std::to_string(asked.given), o.out});
  if (o.resume) summary += Cli::say(" (%1 of them already there)", {std::to_string(report.resumed)});
  if (o.resume && report.written == 0 && report.resumed >= total)
    console.line(Cli::say("luxi export: every item is already in %1; nothing was written", {o.out}));
  if (!asked.notAdded.empty())
    summary += Cli::say(", %1 not added (%2)", {std::to_string(asked.notAdded.size()), joined(asked.notAdded)});
  if (!givenUpIds.empty())
    summary += Cli::say(", %1 given up (%2)", {std::to_string(givenUpIds.size()), joined(givenUpIds)});
  const auto idsOf = [](const std::vector<std::string>& links) {
    std::vector<std::string> ids;
    for (const std::string& link : links) {
      std::string id = text::itemIdOf(link);
      ids.push_back(id.empty() ? link : std::move(id));  // a link without an id names itself
    }
    return joined(ids);
  };
  if (!file.missingSome.empty()) {
    std::string named;  // each picture: its item and its place among the item's pictures
    std::unordered_set<std::string> some;
    for (const std::string& link : file.missingSome) some.insert(exporting::itemKey(link));
    for (const exporting::MissingPicture& m : file.missing)
      if (some.count(m.itemKey))
        named += (named.empty() ? "" : ", ") + Cli::say("%1 picture %2", {m.itemKey, std::to_string(m.position)});
    summary += Cli::say(", %1 missing some pictures (%2)", {std::to_string(file.missingSome.size()), named});
  }
  if (!file.withoutPictures.empty())
    summary += Cli::say(", %1 without any picture (%2)",
                        {std::to_string(file.withoutPictures.size()), idsOf(file.withoutPictures)});
  if (report.blocked)
    summary += stoppedAtRefusal(report.verification);
  else if (report.unreachable && !allWritten)
    summary += Cli::say(", stopped: the marketplace could not be reached; run the same command with --resume "
                        "later to go on");
  else if (stopping && !allWritten)
    summary += Cli::say(", stopped");
  console.line(summary);
  // 0 only when everything asked for is in the files; an item whose page shows no picture lost
  // nothing of ours.
  const bool whole = ended.whole && asked.notAdded.empty();
  return whole ? 0 : 1;
}

// The export run over the `total` rows of the item list, as the window's 按钮下载 runs it, with its
// progress on standard error and Ctrl-C as "停止". Returns the exit status: 0 every item asked for
// written.
int exportRows(const Options& o, const Asked& asked, int total) {
  Console& console = Console::instance();
  auto givenUp = std::make_shared<GivenUp>();  // workers may still call after this function ends
  setGivenUpPolicy(o, givenUp);
  const auto start = o.resume      ? exporting::ExportStart::kContinue
                     : o.overwrite ? exporting::ExportStart::kOverwrite
                                   : exporting::ExportStart::kAfresh;
  // The same entry as the window's button; the closing text is this command's summary, so the
  // run's own end is not said twice.
  const exporting::Started started = exporting::startExport({o.out, start, /*boxForLoggedEnd=*/false, o.rules});
  switch (started.outcome) {
    case exporting::StartOutcome::kStarted: break;
    case exporting::StartOutcome::kUnfinished: return refuseUnfinished(o);
    case exporting::StartOutcome::kOtherWork:
      console.line(Cli::say("luxi export: %1 holds items of another export, not among those given; "
                            "--resume goes on only with the same items. The file is left as it was "
                            "(--overwrite replaces it)",
                            {o.out}));
      return 2;
    case exporting::StartOutcome::kFailed:
    case exporting::StartOutcome::kHeld: return 1;  // told
  }
  const std::shared_ptr<exporting::ExportRun> run = started.run;

  // The run raises the command's wake with every change, and Ctrl-C raises it too.
  web::WakeSignal& wake = commandWake();
  run->setWatcher(commandWatcher());
  bool stopping = false;
  for (;;) {
    // Cleared before the look, so that a change after it ends the wait below at once.
    wake.clear();
    if (interrupted() && !stopping) {
      stopping = true;
      console.line(Cli::say("stopping: the items being downloaded are finished and written "
                            "(Ctrl-C again ends at once)"));
      run->stop();
    }
    const bool running = run->running();
    const exporting::ExportProgress progress = run->progress();
    console.progress(progress.written, total, progress.title);
    if (!running) break;
    // Every change wakes it; the bound only keeps a lost raise from hanging the command.
    wake.waitUntil(web::WakeSignal::Clock::now() + std::chrono::seconds(60));
  }
  run->setWatcher(nullptr);
  return tellExportEnd(o, asked, total, *run, stopping, givenUp->ids());
}

// The items of a shop, or of one node of its category tree, listed as the window lists them, then
// exported. Items found are exported even when the listing was stopped or lost pages; the status
// then is 1.
int exportShop(const Options& o) {
  Console& console = Console::instance();
  ShopRequest request{o.shop, o.byCategory, o.category, o.newOnly, {}};
  // Going on with an export or replacing it, its items stay part of the new-only list: they are
  // in the file, or will be again.
  if (o.newOnly && (o.resume || o.overwrite))
    if (auto earlier = earlierExport(o)) {
      request.keptAsNew = std::move(earlier->links);
      request.keptAsNew.insert(request.keptAsNew.end(), earlier->work.begin(), earlier->work.end());
    }
  const ShopListing listing = listShop(request, "luxi export");
  const int total = model::windowState().itemList().rowCount();
  if (!listing.listed) return 1;
  if (total == 0 && o.newOnly) {
    console.line(Cli::say("luxi export: nothing new in the shop %1; no file written", {o.shop}));
    return listing.whole ? 0 : 1;
  }
  if (total == 0) {
    console.line(Cli::say("luxi export: no item found"));
    return 1;
  }
  console.line(total == 1 ? Cli::say("1 item found") : Cli::say("%1 items found", {std::to_string(total)}));
  newInterruptStage();  // a Ctrl-C that stopped the listing does not stop the export
  const int status = exportRows(o, {total, {}}, total);
  return listing.whole ? status : 1;
}

// What is checked before anything of the --out file is read or written; 0 when the run may go on.
int beforeExport(Options& o) {
  // Before anything is read of the file: another export may be writing it.
  if (exporting::exportFileHeld(o.out)) return 1;
  if (wouldReplaceUnfinished(o)) return refuseUnfinished(o);
  return takeRecordRules(o);
}

// A queue of shops, each told as `luxi export --shop SHOP --out FILE [--resume]` tells it.
int exportQueue(const Options& o) {
  auto givenUp = std::make_shared<GivenUp>();  // workers may still call after this function ends
  setGivenUpPolicy(o, givenUp);
  exporting::QueueRequest request{o.shops, o.outDir, o.newOnly, o.resume, o.pauseSeconds, o.rules, !o.rulesGiven};
  return runShopQueue(std::move(request), [&o, givenUp](const exporting::QueueRow& row) {
    Options one = o;
    one.out = row.run->request().csvPath;
    one.resume = row.resumed;
    tellExportEnd(one, {row.fresh, {}}, row.fresh, *row.run, row.state == exporting::QueueState::kStopped,
                  givenUp->take());
  });
}

}  // namespace

std::string exportUsage() { return Cli::say(kUsage); }

int runExportCommand(int argc, char** argv) {
  Options o;
  int status = 0;
  switch (parse(argc, argv, o, status)) {
    case Parsed::kHelp:
      return 0;
    case Parsed::kWrong:
      return status;
    case Parsed::kRun:
      break;
  }

  // Not before: Ctrl-C while `--links -` waits for its text ends the program the ordinary way.
  startCommand();
  exporting::setUpFieldRules();
  if (!o.outDir.empty())
    return finish(o, exportQueue(o));
  if (const int refused = beforeExport(o)) return finish(o, refused);
  if (!o.shop.empty()) return finish(o, exportShop(o));
  Console& console = Console::instance();

  model::WindowState& window = model::windowState();
  const auto links = addLinks(o.links);
  if (!links) {
    console.endStatus();
    console.line(Cli::say("luxi export: stopped while adding links"));
    return finish(o, 1);
  }
  const int total = window.itemList().rowCount();
  if (links->ids > 0) {
    const std::string added = std::to_string(links->added);
    std::string found = links->ids == 1 ? Cli::say("1 id given, %1 added", {added})
                                        : Cli::say("%1 ids given, %2 added", {std::to_string(links->ids), added});
    if (!links->notAdded.empty()) found += Cli::say("; not added: %1", {joined(links->notAdded)});
    console.line(found);
    if (links->repeats > 0)
      console.line(Cli::say("%1 repeated ids skipped: one row per item", {std::to_string(links->repeats)}));
  }
  if (links->added == 0 || total == 0) {
    // The block page's own message is in the log lines above; this says why nothing was found.
    console.line(Cli::say("luxi export: no item found") +
                 (links->blocked       ? stoppedAtRefusal(links->verification)
                  : links->unreachable ? Cli::say(": the marketplace could not be reached")
                                       : std::string()));
    return finish(o, 1);
  }
  if (interrupted()) {
    console.line(Cli::say("luxi export: stopped before the export started"));
    return finish(o, 1);
  }
  return finish(o, exportRows(o, {links->ids - links->repeats, links->notAdded}, total));
}

}  // namespace luxi::app
