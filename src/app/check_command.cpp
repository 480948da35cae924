#include "app/check_command.h"

#include <filesystem>
#include <iostream>
#include <string>

#include "app/console.h"
#include "app/language.h"
#include "export/csv_check.h"

namespace luxi::app {
namespace {

constexpr const char* kUsage = QT_TRANSLATE_NOOP(
    "Cli",
    "Usage: luxi check FILE.csv [--pictures DIR]\n"
    "\n"
    "Checks a bulk-upload CSV (ours or another tool's: 40 columns, GBK) before it is uploaded,\n"
    "with its pictures and, when it describes the file, the export record beside them. Reads the\n"
    "files alone; no network.\n"
    "\n"
    "  --pictures DIR  the picture folder (else FILE beside FILE.csv, where luxi export puts it).\n"
    "  -h, --help      print this text.\n"
    "\n"
    "Prints one line per finding, LINE<TAB>COLUMN<TAB>text (LINE: the line on which the row\n"
    "starts, the header is line 1; COLUMN: the header's name, - for the whole line), then a count.\n"
    "Problems: a wrong number of cells, text that is not GBK, a line break inside a cell, the same\n"
    "item twice, a picture missing, empty, not a JPEG or left out by the export, an empty title or\n"
    "one over 60 bytes, a price that is not a positive number, a quantity that is not a whole\n"
    "number. Notices: a row without any picture, a 新旧程度 other than 0 (全新) or 1 (二手).\n"
    "\n"
    "Exit status: 0 no problem (notices aside); 1 problems; 2 the file cannot be read, or wrong\n"
    "usage.\n");

int usageError(const std::string& message) {
  std::cerr << Cli::say("luxi check: %1", {message}) << "\n"
            << Cli::say("Usage: luxi check FILE.csv [--pictures DIR]\n"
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
      return f.otherLine ? Cli::say("notice: no picture; the item's page had none") : Cli::say("notice: no picture");
    case FindingKind::kPriceAtFloor:
      return Cli::say("notice: the price is 0.01, the least the export rules (%1) let it be", {detail});
    case FindingKind::kUnknownCondition:
      return Cli::say("notice: \"%1\" is neither 0 (全新) nor 1 (二手)", {detail});
  }
  return {};
}

}  // namespace

std::string checkUsage() { return Cli::say(kUsage); }

int runCheckCommand(int argc, char** argv) {
  std::string csv, pictures;
  bool picturesGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << Cli::say(kUsage) << std::flush;
      return 0;
    }
    if (arg == "--pictures" || arg.rfind("--pictures=", 0) == 0) {
      if (arg == "--pictures") {
        if (i + 1 >= argc) return usageError(Cli::say("%1 needs a value", {"--pictures"}));
        pictures = argv[++i];
      } else {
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
  // Beside the CSV as luxi export puts it: the CSV's path without its ".csv".
  if (!picturesGiven) {
    const std::filesystem::path p(csv);
    pictures = (p.parent_path() / p.stem()).string();
  }

  const auto findings = exporting::checkCsvFile(csv, pictures);
  if (!findings) {
    std::cerr << Cli::say("luxi check: cannot read %1", {csv}) << "\n";
    return 2;
  }
  int problems = 0, notices = 0;
  for (const exporting::Finding& f : *findings) {
    ++(exporting::isProblem(f.kind) ? problems : notices);
    std::cout << f.line << '\t' << (f.column.empty() ? std::string("-") : tsvCell(f.column)) << '\t'
              << findingText(f) << '\n';
  }
  std::cout << Cli::say("%1 problems, %2 notices", {std::to_string(problems), std::to_string(notices)}) << '\n'
            << std::flush;
  return problems > 0 ? 1 : 0;
}

}  // namespace luxi::app
