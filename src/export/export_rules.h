#pragma once
// Export rules: the seller's own price, stock, words and categories, applied to every row an export
// writes, and kept in the export's record so that a continued export writes the same.
//
// Rules work on a row's values as the CSV line is made from them: GBK text, 销售属性组合 as
// "price:stock::name" parts one after the other. An empty rule set changes nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/csv_line.h"

namespace luxi::exporting {

enum class PriceRounding {
  cent,    // no further change
  yuan,    // the nearest whole yuan, halves up
  ninety,  // the smallest price at or above that ends in .90
};

struct Replacement {
  std::string find;     // UTF-8, never empty
  std::string replace;  // UTF-8; empty removes
  bool operator==(const Replacement&) const = default;
};

struct ExportRules {
  long markupBasisPoints = 0;  // the mark-up in hundredths of a percent: 12.5 % is 1250
  long addCents = 0;           // the fixed amount added after the mark-up
  PriceRounding rounding = PriceRounding::cent;
  std::optional<long> stock;   // replaces 宝贝数量 and every quantity of 销售属性组合
  std::vector<Replacement> replacements;  // in order, on 宝贝名称 and 宝贝描述
  bool removeKeeper = false;         // the source keeper's sentence leaves 宝贝描述
  bool clearShopCategories = false;  // 店铺类目 empty

  bool operator==(const ExportRules&) const = default;
  bool empty() const { return *this == ExportRules{}; }
  bool changesPrices() const {
    return markupBasisPoints != 0 || addCents != 0 || rounding != PriceRounding::cent;
  }
};

// The marketplace takes a title of at most this many bytes (GBK).
inline constexpr std::size_t kTitleLimit = 60;

// ---- Prices ----

// A price as the marketplace writes it ("12", "12.5", "12.50") in cents; nothing for anything else
// (a sign, more than two decimals, a range, an empty text).
std::optional<long> priceCents(std::string_view text);
// "12.50": yuan and two decimals.
std::string priceText(long cents);
// old × (1 + markup) + add, rounded half up to the cent, then the rounding; never below 0.01.
long newPrice(const ExportRules& rules, long oldCents);

// ---- Cells ----

// 宝贝价格: the new price, or the cell unchanged when the rules change no price or it is no price.
std::string applyToPrice(const ExportRules& rules, std::string_view cell);
// 销售属性组合: each part's price and quantity as the rules say; a part whose price is no price
// keeps it.
std::string applyToSaleCombination(const ExportRules& rules, std::string_view combination);
// The replacements in order, each on whole characters of the GBK text.
std::string applyReplacements(const std::vector<Replacement>& replacements, std::string_view gbkText);
// Removes every "掌柜 '…'说：…" sentence (to its 。！？, the next markup or the end) as the
// description stands in the CSV, its backslashes already spaces.
std::string removeKeeperSentences(std::string_view gbkText);
// The longest start of the text of at most `limit` bytes that ends on a character boundary.
std::string cutAtCharacter(std::string_view gbkText, std::size_t limit);

struct RowRuled {
  bool titleCut = false;
  std::string fullTitle;  // with titleCut: the title before it was cut (GBK)
};
// Applies the rules to one row's values. Pure: the caller tells a cut title.
RowRuled applyRules(const ExportRules& rules, FieldValues& values);
// Tells in the run log that the rules cut the title of the row titled `rowTitle` to `cutTitle` (GBK).
void tellTitleCut(const std::string& rowTitle, const std::string& cutTitle);

// ---- Settings: the rules file, the command line's options, the record ----

// What is wrong with one setting.
enum class RuleError {
  none,
  unknownKey,
  markup,      // not a number from -100 to 10000 with at most two decimals
  add,         // not an amount of yuan from -100000 to 100000 with at most two decimals
  round,       // not cent, yuan or .90
  stock,       // not a whole number from 0 to 999999
  replace,     // no "=>", an empty FIND, a control character, or text GBK cannot hold
  yesNo,       // a switch whose value is not yes or no
  noLine,      // a line of the rules file without " = "
};

// What is wrong, in the window's words (UTF-8).
std::string ruleErrorWords(RuleError e);

// Sets `key` (a long option's name without "--": markup, add, round, stock, replace,
// remove-keeper, clear-shop-categories) to `value` (UTF-8). A replacement is appended.
RuleError setRule(ExportRules& rules, std::string_view key, std::string_view value);

// Reads a rules file's text (UTF-8): one "key = value" a line, "#" starts a comment line, blank
// lines are skipped, the value trimmed of spaces. Settings go over `rules` in order. On an error,
// `errorLine` is its line (from 1) and `rules` may hold the lines before it.
RuleError readRulesText(std::string_view text, ExportRules& rules, int& errorLine);

// A rules file that reads back as `rules` (UTF-8, LF).
std::string rulesFileText(const ExportRules& rules);

// The rules as "key=value" settings, in the order the rules file writes them; none for the empty
// set. The record keeps them one a field.
std::vector<std::string> ruleSettings(const ExportRules& rules);

// Where two rule sets differ, one "key: A → B" a setting (UTF-8).
std::vector<std::string> ruleDifferences(const ExportRules& from, const ExportRules& to);

// The rules in words for the run log and the window (UTF-8): "加价 10%，…"; "无" for none.
std::string describeRules(const ExportRules& rules);

// Writes "导出规则：…" into the run log; an export start calls this.
void logRules(const ExportRules& rules);

// Before the window continues an export whose record holds other rules than `rules`: asks whether
// to go on with the record's rules (they become `rules`), start over with `rules` (`start` becomes
// kOverwrite) or not at all (false). One file's lines are all written with the same rules.
enum class ExportStart;
bool chooseContinuedRules(const std::string& csvPath, ExportStart& start, ExportRules& rules);

// The rules the window's export uses (the "导出设置…" dialog keeps them in the settings).
ExportRules windowRules();
void setWindowRules(ExportRules rules);

}  // namespace luxi::exporting
