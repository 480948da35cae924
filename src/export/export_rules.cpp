/*
 * Turns an export's rules into changed cells of a row, and keeps those rules as text. setRule
 * parses one "key = value" setting; readRulesText feeds it a whole rules file, and the record's
 * rules line goes back through it when an export is continued. ruleSettings, rulesFileText and
 * describeRules turn rules back into the record line, the rules file and a readable summary.
 * applyRules runs once per row on its GBK cells, changing price, quantity, sale combination,
 * title, description and shop categories in place. The window's rules are one shared value behind
 * a mutex, so worker threads read a copy.
 */
#include "export/export_rules.h"

#include <mutex>

#include "export/export_record.h"
#include "export/export_run.h"
#include "export/field_rules.h"
#include "model/run_log.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::exporting {
namespace {

// Column indexes (0-based) the rules change.
enum : std::size_t {
  kTitle = 0,           // 宝贝名称
  kShopCategories = 2,  // 店铺类目
  kPrice = 7,           // 宝贝价格
  kQuantity = 9,        // 宝贝数量
  kDescription = 24,    // 宝贝描述
  kSaleCombination = 36,
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number with at most two decimals and at most `maxWhole` whole digits, in hundredths.
std::optional<long> hundredths(std::string_view t, bool signAllowed, std::size_t maxWhole) {
  bool negative = false;
  if (signAllowed && !t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  const std::size_t dot = t.find('.');
  const std::string_view whole = t.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  // The whole part is required and a dot must have digits after it: "12." and ".5" are rejected;
  // the sign, when allowed, is stripped first and the length limit counts whole digits only.
  if (whole.empty() || whole.size() > maxWhole || fraction.size() > 2) return std::nullopt;
  if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
  long value = 0;
  for (const char c : whole) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Always shifts in exactly two fraction digits, a missing one as zero: "12.5" goes 12 → 125 →
  // 1250, and "7" gives 700.
  for (std::size_t i = 0; i < 2; ++i) {
    if (i < fraction.size() && !isDigit(fraction[i])) return std::nullopt;
    value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  return negative ? -value : value;
}

// Hundredths as the shortest decimal: 1250 → "12.5", -300 → "-3".
std::string decimalText(long h) {
  std::string s = h < 0 ? "-" : "";
  const long a = h < 0 ? -h : h;
  s += std::to_string(a / 100);
  if (a % 100) {
    s += '.';
    s += static_cast<char>('0' + a % 100 / 10);
    // The second decimal is written only when it is not zero: 1205 → "12.05", 1250 → "12.5".
    if (a % 10) s += static_cast<char>('0' + a % 10);
  }
  return s;
}

// The byte length of the GBK character at `at`: 2 for a lead byte with a second byte after it.
std::size_t characterLength(std::string_view t, std::size_t at) {
  const auto b = static_cast<unsigned char>(t[at]);
  // Below 0x81, 0xFF, or a lead byte at the very end counts as one byte; a lead byte whose next
  // byte is no trail byte also counts as one, so a scan steps on by a byte and never runs past the
  // text.
  if (b < 0x81 || b == 0xFF || at + 1 >= t.size()) return 1;
  const auto n = static_cast<unsigned char>(t[at + 1]);
  return (n >= 0x40 && n <= 0x7E) || (n >= 0x80 && n <= 0xFE) ? 2 : 1;
}

// Strips spaces and tabs at both ends and a trailing CR, so a rules file with CR LF lines reads
// the same as one with LF.
std::string trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
  return std::string(t);
}

// Text that reaches the GBK file unchanged and holds no control character (the record and the rules
// file keep a setting on one line).
bool fitsGbkLine(std::string_view utf8) {
  for (const char c : utf8)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  const std::string g = text::gbk(utf8);
  // The codec's four-byte forms are no GBK: the marketplace would not read them.
  for (std::size_t at = 0; at < g.size(); at += characterLength(g, at))
    if (static_cast<unsigned char>(g[at]) >= 0x80 && characterLength(g, at) != 2) return false;
  // Anything GBK cannot hold comes back from the round trip changed, so the comparison rejects it
  // whatever the codec put in its place.
  return text::utf8FromGbk(g) == utf8;
}

const char* roundingName(PriceRounding r) {
  switch (r) {
    case PriceRounding::yuan: return "yuan";
    case PriceRounding::ninety: return ".90";
    case PriceRounding::cent: break;
  }
  return "cent";
}

std::string replacementText(const Replacement& r) { return r.find + "=>" + r.replace; }

std::mutex& windowRulesMutex() {
  static auto* m = new std::mutex;  // workers may outlive main's statics
  return *m;
}
ExportRules& windowRulesValue() {
  static auto* r = new ExportRules;
  return *r;
}

}  // namespace

// No sign and at most nine whole digits, so a price cell is read only when it is a plain
// non-negative amount.
std::optional<long> priceCents(std::string_view text) { return hundredths(text, false, 9); }

// Always two decimals, unlike decimalText: 1250 → "12.50", 7 → "0.07".
std::string priceText(long cents) {
  std::string s = std::to_string(cents / 100) + ".";
  s += static_cast<char>('0' + cents % 100 / 10);
  s += static_cast<char>('0' + cents % 10);
  return s;
}

long newPrice(const ExportRules& rules, long oldCents) {
  // In ten-thousandths of a cent: whole numbers all the way, so 19.99 × 1.1 is 21.989, not 21.98.
  const long long scaled = static_cast<long long>(oldCents) * (10000 + rules.markupBasisPoints) +
                           static_cast<long long>(rules.addCents) * 10000;
  // Rounds half up to the cent: 1999 cents with markup 1000 (10%) gives 1999 × 11000 = 21989000,
  // and (21989000 + 5000) / 10000 = 2199. A result at or below zero becomes 0 and is raised to 1
  // at the end.
  long cents = scaled <= 0 ? 0 : static_cast<long>((scaled + 5000) / 10000);
  switch (rules.rounding) {
    case PriceRounding::cent: break;
    // Half up to the whole yuan: 2199 → 2200, 2149 → 2100.
    case PriceRounding::yuan: cents = (cents + 50) / 100 * 100; break;
    case PriceRounding::ninety: {
      // The next price ending in .90 at or above the cent value: 2150 → 2190, 2199 → 2190, then
      // 2290.
      long ninety = cents / 100 * 100 + 90;
      if (ninety < cents) ninety += 100;
      cents = ninety;
      break;
    }
  }
  // A price never drops below one cent, even with a markup of -100%.
  return cents < 1 ? 1 : cents;
}

std::string applyToPrice(const ExportRules& rules, std::string_view cell) {
  // A cell that is no valid price stays as it is.
  if (!rules.changesPrices()) return std::string(cell);
  const auto old = priceCents(cell);
  return old ? priceText(newPrice(rules, *old)) : std::string(cell);
}

std::string applyToSaleCombination(const ExportRules& rules, std::string_view t) {
  if (!rules.changesPrices() && !rules.stock) return std::string(t);
  // A part is "price:quantity::name" and starts the text or follows the ";" that ends the name
  // before it; neither price nor quantity holds ":" or ";". None of these bytes is ever the second
  // byte of a GBK character, so the scan is by bytes.
  std::string out;
  std::size_t at = 0, copied = 0;
  while (at < t.size()) {
    // Only the text's start or the byte right after a ';' may begin a part; elsewhere the scan
    // steps a byte.
    const bool partMayStart = at == 0 || t[at - 1] == ';';
    const std::size_t colon = partMayStart ? t.find(':', at) : std::string_view::npos;
    if (colon == std::string_view::npos) {
      ++at;
      continue;
    }
    const std::size_t pair = t.find("::", colon + 1);
    const std::string_view price = t.substr(at, colon - at);
    const std::string_view quantity =
        pair == std::string_view::npos ? std::string_view() : t.substr(colon + 1, pair - colon - 1);
    const auto cents = priceCents(price);
    // A candidate that is not "price:quantity::" is skipped a byte at a time, so nothing is
    // rewritten until after the next ';'.
    if (!cents || pair == std::string_view::npos || quantity.find_first_of(":;") != std::string_view::npos) {
      ++at;
      continue;
    }
    // Copies the bytes before the part unchanged, then writes the new price and quantity; the name
    // after "::" is copied later. With stock 10 and no price rule, "19.90:5::红色;" becomes
    // "19.90:10::红色;", the price in its own text.
    out.append(t.substr(copied, at - copied));
    out += rules.changesPrices() ? priceText(newPrice(rules, *cents)) : std::string(price);
    out += ':';
    out += rules.stock ? std::to_string(*rules.stock) : std::string(quantity);
    out += "::";
    at = copied = pair + 2;
  }
  out.append(t.substr(copied));
  return out;
}

std::string applyReplacements(const std::vector<Replacement>& replacements, std::string_view gbkText) {
  // text::replaceAll starts a match only where a character starts, and a FIND made of whole
  // characters then ends where one ends: no match takes half a character.
  std::string s(gbkText);
  // Replacements run in their order, each on the text the one before left, so a later FIND can
  // match what an earlier REPLACE wrote; an empty REPLACE deletes.
  for (const Replacement& r : replacements) s = text::replaceAll(s, text::gbk(r.find), text::gbk(r.replace));
  return s;
}

std::string removeKeeperSentences(std::string_view t) {
  static const std::string kKeeper = text::gbk("掌柜"), kSays = text::gbk("说");
  static const std::string kColon = text::gbk("："), kEnds[] = {text::gbk("。"), text::gbk("！"), text::gbk("？")};
  constexpr std::size_t kLongestNick = 64;
  std::string out;
  std::size_t copied = 0;
  // text::find's result is taken as a 1-based position, with 0 or less for none; the next search
  // starts after the 掌柜 just looked at.
  for (long found = text::find(t, kKeeper); found > 0;) {
    const std::size_t start = static_cast<std::size_t>(found - 1);
    std::size_t at = start + kKeeper.size();
    if (at < t.size() && t[at] == ' ') ++at;
    std::size_t end = std::string_view::npos;
    if (at < t.size() && t[at] == '\'') {
      // The nick runs to the next "'说：" (or "'说:"), within a nick's length and outside markup.
      const std::size_t close = t.find('\'', at + 1);
      // A nick is taken only when it closes within the length limit, holds no '<' (no tag is
      // swallowed) and is followed straight by 说.
      if (close != std::string_view::npos && close - at <= kLongestNick + 2 &&
          t.substr(at, close - at).find('<') == std::string_view::npos &&
          t.substr(close + 1, kSays.size()) == kSays) {
        std::size_t after = close + 1 + kSays.size();
        if (t.substr(after, kColon.size()) == kColon)
          after += kColon.size();
        else if (after < t.size() && t[after] == ':')
          ++after;
        else
          after = std::string_view::npos;
        if (after != std::string_view::npos) {
          end = after;
          // The sentence runs over whole characters through the first 。, ！ or ？, or stops before a
          // '<' so the markup after it stays.
          while (end < t.size() && t[end] != '<') {
            bool last = false;
            for (const std::string& e : kEnds)
              if (t.substr(end, e.size()) == e) last = true;
            end += characterLength(t, end);
            if (last) break;
          }
        }
      }
    }
    // This 掌柜 opens no keeper sentence: it stays and the search goes on after it.
    if (end == std::string_view::npos) {
      found = text::find(t, kKeeper, found + static_cast<long>(kKeeper.size()));
      continue;
    }
    // Drops the text from 掌柜 through the sentence's end and searches again from just after it.
    out.append(t.substr(copied, start - copied));
    copied = end;
    found = text::find(t, kKeeper, static_cast<long>(end) + 1);
  }
  out.append(t.substr(copied));
  return out;
}

// The longest start of whole characters within `limit` bytes; a two-byte character that would
// cross it is left out: limit 5 with "ab中文" gives "ab中" (4 bytes).
std::string cutAtCharacter(std::string_view t, std::size_t limit) {
  std::size_t at = 0;
  while (at < t.size()) {
    const std::size_t next = at + characterLength(t, at);
    if (next > limit) break;
    at = next;
  }
  return std::string(t.substr(0, at));
}

// Empty rules leave the row untouched, an overlong title included.
RowRuled applyRules(const ExportRules& rules, FieldValues& v) {
  RowRuled ruled;
  if (rules.empty()) return ruled;
  v[kPrice] = applyToPrice(rules, v[kPrice]);
  if (rules.stock) v[kQuantity] = std::to_string(*rules.stock);
  v[kSaleCombination] = applyToSaleCombination(rules, v[kSaleCombination]);
  v[kTitle] = applyReplacements(rules.replacements, v[kTitle]);
  v[kDescription] = applyReplacements(rules.replacements, v[kDescription]);
  if (rules.removeKeeper) v[kDescription] = removeKeeperSentences(v[kDescription]);
  if (rules.clearShopCategories) v[kShopCategories].clear();
  // Backslashes leave the cell as it is written; what counts is what the marketplace reads.
  if (text::replaceAll(v[kTitle], "\\", "").size() > kTitleLimit) {
    ruled.titleCut = true;
    ruled.fullTitle = v[kTitle];
    v[kTitle] = cutAtCharacter(text::replaceAll(v[kTitle], "\\", ""), kTitleLimit);
  }
  return ruled;
}

// Goes into the run log as an error line, the row's title first.
void tellTitleCut(const std::string& rowTitle, const std::string& cutTitle) {
  model::windowState().runLog().addLine(
      model::LogIcon::Error,
      rowTitle + text::gbk("  宝贝名称超过" + std::to_string(kTitleLimit) + "字节，已截短为：") + cutTitle);
}

std::string ruleErrorWords(RuleError e) {
  switch (e) {
    case RuleError::unknownKey: return "未知的键（键有 markup、add、round、stock、replace、remove-keeper、clear-shop-categories）";
    case RuleError::markup: return "加价百分比应为 -100 到 10000 的数，最多两位小数";
    case RuleError::add: return "加价金额应为 -100000 到 100000 元，最多两位小数";
    case RuleError::round: return "取整应为 cent、yuan 或 .90";
    case RuleError::stock: return "库存应为 0 到 999999 的整数";
    case RuleError::replace: return "替换应写成“查找=>替换”：查找不能为空，只能有 GBK 能表示的字符，不能有控制字符";
    case RuleError::yesNo: return "开关应为 yes 或 no";
    case RuleError::noLine: return "不是“键 = 值”行";
    case RuleError::none: break;
  }
  return {};
}

// Each key but replace overwrites an earlier value; each replace adds a replacement. markup is in
// hundredths of a percent (-10000 to 1000000, i.e. -100 to 10000%), add in cents (-100000 to
// 100000 yuan).
RuleError setRule(ExportRules& rules, std::string_view key, std::string_view value) {
  if (key == "markup") {
    const auto h = hundredths(value, true, 5);
    if (!h || *h < -10000 || *h > 1000000) return RuleError::markup;
    rules.markupBasisPoints = *h;
  } else if (key == "add") {
    const auto h = hundredths(value, true, 6);
    if (!h || *h < -10000000 || *h > 10000000) return RuleError::add;
    rules.addCents = *h;
  } else if (key == "round") {
    if (value == "cent")
      rules.rounding = PriceRounding::cent;
    else if (value == "yuan")
      rules.rounding = PriceRounding::yuan;
    else if (value == ".90")
      rules.rounding = PriceRounding::ninety;
    else
      return RuleError::round;
  } else if (key == "stock") {
    // At most six digits, so stock lies in 0 to 999999.
    if (value.empty() || value.size() > 6) return RuleError::stock;
    long n = 0;
    for (const char c : value) {
      if (!isDigit(c)) return RuleError::stock;
      n = n * 10 + (c - '0');
    }
    rules.stock = n;
  } else if (key == "replace") {
    const std::size_t arrow = value.find("=>");
    // Splits at the first "=>": FIND is never empty and holds no "=>", while REPLACE may hold one
    // or be empty.
    if (arrow == 0 || arrow == std::string_view::npos || !fitsGbkLine(value)) return RuleError::replace;
    rules.replacements.push_back({std::string(value.substr(0, arrow)), std::string(value.substr(arrow + 2))});
  } else if (key == "remove-keeper" || key == "clear-shop-categories") {
    bool& flag = key == "remove-keeper" ? rules.removeKeeper : rules.clearShopCategories;
    if (value == "yes")
      flag = true;
    else if (value == "no")
      flag = false;
    else
      return RuleError::yesNo;
  } else {
    return RuleError::unknownKey;
  }
  return RuleError::none;
}

// Settings add to what `rules` already holds, and those before a failing line stay set. errorLine
// is the 1-based number of the failing line and 0 on success.
RuleError readRulesText(std::string_view text, ExportRules& rules, int& errorLine) {
  errorLine = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark some editors write
  for (std::size_t at = 0; at < text.size();) {
    ++errorLine;
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = trimmed(text.substr(at, end - at));
    at = end + 1;
    // Blank lines and lines starting with '#' are skipped.
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return RuleError::noLine;
    const RuleError e = setRule(rules, trimmed(std::string_view(line).substr(0, eq)),
                                trimmed(std::string_view(line).substr(eq + 1)));
    if (e != RuleError::none) return e;
  }
  errorLine = 0;
  return RuleError::none;
}

// Empty rules give no settings, so the record gets no rules line; otherwise markup, add, round and
// both switches always appear, in the "key=value" form parseRulesLine reads back through setRule.
std::vector<std::string> ruleSettings(const ExportRules& rules) {
  if (rules.empty()) return {};
  std::vector<std::string> s = {"markup=" + decimalText(rules.markupBasisPoints),
                                "add=" + decimalText(rules.addCents),
                                std::string("round=") + roundingName(rules.rounding)};
  if (rules.stock) s.push_back("stock=" + std::to_string(*rules.stock));
  for (const Replacement& r : rules.replacements) s.push_back("replace=" + replacementText(r));
  s.push_back(std::string("remove-keeper=") + (rules.removeKeeper ? "yes" : "no"));
  s.push_back(std::string("clear-shop-categories=") + (rules.clearShopCategories ? "yes" : "no"));
  return s;
}

// Written so that readRulesText reads the same rules back: the first line is a '#' comment, the
// rest one setting a line.
std::string rulesFileText(const ExportRules& rules) {
  std::string out =
      "# Luxi export rules: one \"key = value\" a line (luxi export --rules FILE)\n"
      "markup = " + decimalText(rules.markupBasisPoints) + "\n"
      "add = " + decimalText(rules.addCents) + "\n"
      "round = " + roundingName(rules.rounding) + "\n";
  if (rules.stock) out += "stock = " + std::to_string(*rules.stock) + "\n";
  for (const Replacement& r : rules.replacements) out += "replace = " + replacementText(r) + "\n";
  out += std::string("remove-keeper = ") + (rules.removeKeeper ? "yes" : "no") + "\n";
  out += std::string("clear-shop-categories = ") + (rules.clearShopCategories ? "yes" : "no") + "\n";
  return out;
}

// Compares the settings as text and gives "key: a → b" for each that differs; replacements differ
// when their order does.
std::vector<std::string> ruleDifferences(const ExportRules& a, const ExportRules& b) {
  std::vector<std::string> d;
  const auto differ = [&d](const char* key, const std::string& x, const std::string& y) {
    if (x != y) d.push_back(std::string(key) + ": " + x + " → " + y);
  };
  differ("markup", decimalText(a.markupBasisPoints), decimalText(b.markupBasisPoints));
  differ("add", decimalText(a.addCents), decimalText(b.addCents));
  differ("round", roundingName(a.rounding), roundingName(b.rounding));
  const auto stock = [](const ExportRules& r) { return r.stock ? std::to_string(*r.stock) : std::string("-"); };
  differ("stock", stock(a), stock(b));
  const auto replacements = [](const ExportRules& r) {
    std::string s;
    for (const Replacement& x : r.replacements) s += (s.empty() ? "'" : ", '") + replacementText(x) + "'";
    return s.empty() ? std::string("-") : s;
  };
  differ("replace", replacements(a), replacements(b));
  const auto yesNo = [](bool on) { return std::string(on ? "yes" : "no"); };
  differ("remove-keeper", yesNo(a.removeKeeper), yesNo(b.removeKeeper));
  differ("clear-shop-categories", yesNo(a.clearShopCategories), yesNo(b.clearShopCategories));
  return d;
}

std::string describeRules(const ExportRules& rules) {
  if (rules.empty()) return "无";
  std::vector<std::string> parts;
  if (rules.markupBasisPoints) parts.push_back("加价" + decimalText(rules.markupBasisPoints) + "%");
  if (rules.addCents) parts.push_back("加" + decimalText(rules.addCents) + "元");
  if (rules.rounding == PriceRounding::yuan) parts.push_back("价格取整到元");
  if (rules.rounding == PriceRounding::ninety) parts.push_back("价格尾数取.90");
  if (rules.stock) parts.push_back("库存改为" + std::to_string(*rules.stock));
  // An empty REPLACE reads as a deletion of FIND.
  for (const Replacement& r : rules.replacements)
    parts.push_back(r.replace.empty() ? "删去“" + r.find + "”" : "“" + r.find + "”换成“" + r.replace + "”");
  if (rules.removeKeeper) parts.push_back("去掉掌柜的话");
  if (rules.clearShopCategories) parts.push_back("清空店铺类目");
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : "，") + p;
  return s;
}

void logRules(const ExportRules& rules) {
  if (rules.empty()) return;
  model::windowState().runLog().addLine(model::LogIcon::Success, text::gbk("导出规则：" + describeRules(rules)));
}

// Only a continued export with written items and other rules in its record asks. Choice 0 goes on
// with the record's rules, 1 turns the start into an overwrite, and cancel or any other answer
// returns false.
bool chooseContinuedRules(const std::string& csvPath, ExportStart& start, ExportRules& rules) {
  if (start != ExportStart::kContinue) return true;
  const auto record = readRecord(csvPath, pictureFolderFor(csvPath), exporting::fieldRules()->csvHeader);
  if (!record || record->links.empty() || record->rules == rules) return true;
  std::string differences;
  for (const std::string& d : ruleDifferences(record->rules, rules)) differences += "\n" + d;
  const std::string question = "文件中已写入的" + std::to_string(record->links.size()) +
                               "个宝贝是按另一套导出规则写的（上次 → 现在）：" + differences +
                               "\n同一文件中的宝贝应按同一套规则写入。";
  switch (runtime::askChoice(text::gbk(question), {text::gbk("按上次的规则继续"), text::gbk("按现在的规则重新开始"),
                                                 text::gbk("取消")})) {
    case 0: rules = record->rules; return true;
    case 1: start = ExportStart::kOverwrite; return true;
    default: return false;
  }
}

// Returns a copy taken under the lock, so a worker keeps its rules while the window sets new ones.
ExportRules windowRules() {
  std::lock_guard lock(windowRulesMutex());
  return windowRulesValue();
}

void setWindowRules(ExportRules rules) {
  std::lock_guard lock(windowRulesMutex());
  windowRulesValue() = std::move(rules);
}

}  // namespace luxi::exporting
