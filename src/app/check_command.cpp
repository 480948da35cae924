/*
 * The `luxi check` command and the window's check-CSV button both run checkCsvFile on a CSV and
 * its picture folder, then turn each finding into a tab-separated line and count problems apart
 * from notices. The command reads one file name, an optional picture folder (by default the CSV's
 * path without its extension) and --fetch-missing. That option runs fetchMissingPictures first and
 * reports to standard error; when the fetch is refused, the command ends with status 1 before any
 * check. The button runs the same check on a detached thread and shows the counts and lines in a
 * report dialog.
 */
#include "app/check_command.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/console.h"
#include "app/language.h"
#include "export/csv_check.h"
#include "export/fetch_missing.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "text/gbk.h"

namespace luxi::app {
namespace {

// QT_TRANSLATE_NOOP only marks the text for extraction under the "Cli" context and leaves it
// unchanged; Cli::say translates it when it is printed.
constexpr const char* kUsage = QT_TRANSLATE_NOOP(
    "Cli",
    "Usage: luxi check FILE.csv [--pictures DIR] [--fetch-missing]\n"
    "\n"
    "Checks a bulk-upload CSV (ours or another tool's: 40 columns, GBK) before it is uploaded,\n"
    "with its pictures and, when it describes the file, the export record beside them. Reads the\n"
    "files alone; no network unless --fetch-missing is given.\n"
    "\n"
    "  --pictures DIR   the picture folder (else FILE beside FILE.csv, where luxi export puts it).\n"
    "  --fetch-missing  first fetch the pictures the export record says were left out: each from\n"
    "                   the address kept, or when that is refused or fails, from the item's page\n"
    "                   read again by its id. The 新图片 cells of their items and the record are\n"
    "                   rewritten through new files renamed into place, so a stop at any moment\n"
    "                   leaves the files as they were or as they become. Refused while an export\n"
    "                   writes the file (status 1). Then the file is checked.\n"
    "  -h, --help       print this text.\n"
    "\n"
    "Prints one line per finding, LINE<TAB>COLUMN<TAB>text (LINE: the line on which the row\n"
    "starts, the header is line 1; COLUMN: the header's name, - for the whole line), then a count.\n"
    "Problems: a wrong number of cells, text that is not GBK, a line break inside a cell, the same\n"
    "item twice, a picture missing, empty, not a JPEG or left out by the export, an empty title or\n"
    "one over 60 bytes, a price that is not a positive number, a quantity that is not a whole\n"
    "number. Notices: a row without any picture, a 新旧程度 other than 0 (全新) or 1 (二手).\n"
    "\n"
    "Exit status: 0 no problem (notices aside); 1 problems, or another export writes the file;\n"
    "2 the file cannot be read, or wrong usage.\n");

// Returns 2 so that each caller can return the result directly as the exit status for wrong usage.
int usageError(const std::string& message) {
  std::cerr << Cli::say("luxi check: %1", {message}) << "\n"
            << Cli::say("Usage: luxi check FILE.csv [--pictures DIR] [--fetch-missing]\n"
                        "luxi check --help tells more.\n");
  return 2;
}

// The finding as the text after its line and column (UTF-8).
std::string findingText(const exporting::Finding& f) {
  using exporting::FindingKind;
  const std::string detail = tsvCell(f.detail);
  const std::string other = std::to_string(f.otherLine);
  switch (f.kind) {
    case FindingKind::kCellCount: return Cli::say("%1 cells instead of 40", {detail});
    case FindingKind::kUndecodable: return Cli::say("text that is not GBK");
    case FindingKind::kLineBreak: return Cli::say("a line break inside the cell");
    case FindingKind::kDuplicate: return Cli::say("the same item as line %1", {other});
    case FindingKind::kPictureMissing: return Cli::say("picture %1 is not in the picture folder", {detail});
    case FindingKind::kPictureEmpty: return Cli::say("picture %1 is empty", {detail});
    case FindingKind::kPictureNotJpeg: return Cli::say("picture %1 is not a JPEG", {detail});
    case FindingKind::kPictureLeftOut: return Cli::say("picture %1 was left out by the export: %2", {other, detail});
    case FindingKind::kTitleEmpty: return Cli::say("the title is empty");
    case FindingKind::kTitleTooLong: return Cli::say("the title has %1 bytes, over the marketplace's 60", {detail});
    case FindingKind::kPriceNotNumber: return Cli::say("the price \"%1\" is not a positive number", {detail});
    case FindingKind::kQuantityNotWhole: return Cli::say("the quantity \"%1\" is not a whole number", {detail});
    case FindingKind::kNoPicture:
      // For this kind, otherLine serves only as a flag: any nonzero value adds that the item's
      // page had no picture either.
      return f.otherLine ? Cli::say("notice: no picture; the item's page had none") : Cli::say("notice: no picture");
    case FindingKind::kPriceAtFloor:
      return Cli::say("notice: the price is 0.01, the least the export rules (%1) let it be", {detail});
    case FindingKind::kUnknownCondition:
      return Cli::say("notice: \"%1\" is neither 0 (全新) nor 1 (二手)", {detail});
  }
  // Reached only when f.kind matches none of the cases above; the finding then prints with empty
  // text.
  return {};
}

// The finding as luxi check prints it: LINE TAB COLUMN TAB text (UTF-8).
std::string findingLine(const exporting::Finding& f) {
  // Findings about the whole line have an empty column, and the usage text promises "-" for them.
  return std::to_string(f.line) + '\t' + (f.column.empty() ? std::string("-") : tsvCell(f.column)) + '\t' +
         findingText(f);
}

struct Counted {
  int problems = 0, notices = 0;
  std::string lines;  // one line per finding, each ending with LF
  std::string count() const {
    return Cli::say("%1 problems, %2 notices", {std::to_string(problems), std::to_string(notices)});
  }
};

// Counts each finding as a problem or a notice according to isProblem and keeps the lines in the
// order given. For example, two problems and one notice give three lines, the count "2 problems, 1
// notices", and exit status 1.
Counted countFindings(const std::vector<exporting::Finding>& findings) {
  Counted c;
  for (const exporting::Finding& f : findings) {
    // The conditional picks which counter to increment; both branches are lvalues of the same
    // type.
    ++(exporting::isProblem(f.kind) ? c.problems : c.notices);
    c.lines += findingLine(f) + '\n';
  }
  return c;
}

// Beside the CSV as luxi export puts it: the CSV's path without its ".csv".
std::string picturesBeside(const std::string& csv) {
  // stem drops only the last extension, so "/d/shop.csv" gives "/d/shop" and "/d/a.b.csv" gives
  // "/d/a.b".
  const std::filesystem::path p(csv);
  return (p.parent_path() / p.stem()).string();
}

// Tells what --fetch-missing did, on standard error; false when it was refused.
bool tellFetch(const exporting::FetchReport& r, const std::string& csv) {
  using exporting::FetchOutcome;
  const auto named = [](const exporting::MissingPicture& m) {
    return Cli::say("%1 picture %2", {tsvCell(m.itemKey), std::to_string(m.position)});
  };
  for (const auto& m : r.fetched) std::cerr << Cli::say("luxi check: fetched %1", {named(m)}) << '\n';
  for (const auto& m : r.stillMissing)
    std::cerr << Cli::say("luxi check: still left out: %1 (%2)", {named(m), tsvCell(m.why)}) << '\n';
  // kHeld is the only outcome that returns false, and the caller then exits 1 without checking.
  // kNoRecord and kWriteFailed are told, but the check still follows. kUnreadable and kStopped add
  // no line here.
  switch (r.outcome) {
    case FetchOutcome::kHeld:
      std::cerr << Cli::say("luxi check: another export is writing %1; nothing was fetched", {csv}) << '\n';
      return false;
    case FetchOutcome::kNoRecord:
      std::cerr << Cli::say("luxi check: no export record describes %1, so no picture is known to be left out",
                            {csv})
                << '\n';
      break;
    case FetchOutcome::kWriteFailed:
      std::cerr << Cli::say("luxi check: cannot write %1 or its pictures; the files are as they were", {csv})
                << '\n';
      break;
    case FetchOutcome::kUnreadable:
    case FetchOutcome::kStopped:
      break;
    case FetchOutcome::kDone:
      std::cerr << Cli::say("luxi check: %1 of %2 pictures left out fetched",
                            {std::to_string(r.fetched.size()), std::to_string(r.fetched.size() + r.stillMissing.size())})
                << '\n';
      break;
  }
  // Told after the outcome line; it is not reached for kHeld, which has already returned.
  if (r.refused)
    std::cerr << (r.verification
                      ? Cli::say("luxi check: the marketplace asks for verification; the pictures after it were not tried")
                      : Cli::say("luxi check: the marketplace refused access; the pictures after it were not tried"))
              << '\n';
  std::cerr << std::flush;
  return true;
}

// The click on 按钮检查CSV: a CSV chosen, checked off the UI thread, its findings shown.
void checkChosenFile() {
  // An empty path ends the click with nothing done.
  const std::string csv = runtime::chooseOpenFile("(*.csv)|*.csv");
  if (csv.empty()) return;
  try {
    // The path is captured by value because the thread outlives this function. Detaching lets the
    // UI thread return at once. The inner catch-all keeps an exception from leaving the thread
    // body, where it would terminate the program.
    std::thread([csv] {
      try {
        // It lives through the whole thread body, so it covers every Cli::say call made while
        // counting and reporting.
        Cli::InChinese chinese;
        const auto findings = exporting::checkCsvFile(csv, picturesBeside(csv));
        // An unreadable file gets a message in place of a report.
        if (!findings) {
          runtime::showMessage(text::gbk("无法读取文件“" + csv + "”。"));
          return;
        }
        const Counted c = countFindings(*findings);
        // The counts, lines and title are built as UTF-8 and converted by text::gbk before they
        // reach the dialog.
        runtime::showReport(text::gbk(c.count()), text::gbk(c.lines),
                          text::gbk("检查CSV：" + std::filesystem::path(csv).filename().string()));
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

std::string checkUsage() { return Cli::say(kUsage); }

// Binds the check-CSV control to checkChosenFile, which runs for each click.
void registerCheckCommands() { model::windowState().setCommand(model::control::kCheckCsv, checkChosenFile); }

int runCheckCommand(int argc, char** argv) {
  std::string csv, pictures;
  bool picturesGiven = false, fetch = false;
  // Options and the file name can come in any order. A lone "-" is taken as the file name, and
  // `rfind(x, 0) == 0` is a prefix test.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << Cli::say(kUsage) << std::flush;
      return 0;
    }
    if (arg == "--fetch-missing") {
      fetch = true;
    } else if (arg == "--pictures" || arg.rfind("--pictures=", 0) == 0) {
      if (arg == "--pictures") {
        // "--pictures" given last, with no value after it, is an error rather than a silent
        // default.
        if (i + 1 >= argc) return usageError(Cli::say("%1 needs a value", {"--pictures"}));
        pictures = argv[++i];
      } else {
        // "--pictures=" with nothing after the '=' yields an empty folder, which the next line
        // rejects.
        pictures = arg.substr(arg.find('=') + 1);
      }
      if (pictures.empty()) return usageError(Cli::say("%1 needs a value", {"--pictures"}));
      picturesGiven = true;
    } else if (arg.rfind("-", 0) == 0 && arg != "-") {
      return usageError(Cli::say("unknown argument %1", {arg}));
    } else if (!csv.empty()) {
      return usageError(Cli::say("one file at a time: %1", {arg}));
    } else {
      csv = arg;
    }
  }
  if (csv.empty()) return usageError(Cli::say("which file? Name the CSV file to check"));
  if (!picturesGiven) pictures = picturesBeside(csv);
  // The fetch runs before the check so that the check reads the rewritten CSV, record and
  // pictures.
  if (fetch && !tellFetch(exporting::fetchMissingPictures(csv, pictures), csv)) return 1;

  const auto findings = exporting::checkCsvFile(csv, pictures);
  if (!findings) {
    std::cerr << Cli::say("luxi check: cannot read %1", {csv}) << "\n";
    return 2;
  }
  const Counted c = countFindings(*findings);
  std::cout << c.lines << c.count() << '\n' << std::flush;
  // Only problems make status 1; notices alone still give 0.
  return c.problems > 0 ? 1 : 0;
}

}  // namespace luxi::app
