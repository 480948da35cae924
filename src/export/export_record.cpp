#include "export/export_record.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "export/export_files.h"
#include "text/text.h"

namespace luxi::exporting {
namespace {

namespace fs = std::filesystem;

// The record's first line names its form. Then the work, the keys of the list's items:
//   work TAB <key> TAB <key> ... LF
// then, when the export has rules, the settings they were written with:
//   rules TAB <key>=<value> TAB ... LF
// then an entry per written line:
//   <length of the line in bytes> TAB <checksum of the line, 16 hex digits> TAB <link> LF
// each followed by a line for every picture its item was written without:
//   picture TAB <item key> TAB <position> TAB <address> TAB <why> LF
// and last, once every row of the work is settled, the finished mark. Form 1 (an earlier Luxi)
// has the entries alone.
constexpr std::string_view kFirstLine = "luxi export record 2\n";
constexpr std::string_view kFirstLineWithoutWork = "luxi export record 1\n";
constexpr std::string_view kPictureTag = "picture\t";
constexpr std::string_view kFinishedMark = "finished\n";
constexpr std::size_t kChecksumDigits = 16;
constexpr std::size_t kPictureNameLength = 25;

// FNV-1a, 64 bits: enough to tell this CSV's line from another file's at the same place.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(kChecksumDigits, '0');
  for (std::size_t i = kChecksumDigits; i-- > 0; value >>= 4) s[i] = kDigits[value & 0xF];
  return s;
}

// A link as the record keeps it: a line break in it would end the entry.
std::string recordKey(std::string link) {
  for (char& c : link)
    if (c == '\n' || c == '\r') c = ' ';
  return link;
}

// A field of a tab-separated record line.
std::string field(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return text;
}

std::vector<std::string_view> splitTabs(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t tab = text.find('\t', at);
    parts.push_back(text.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return parts;
    at = tab + 1;
  }
}

std::string workLine(const std::vector<std::string>& keys) {
  std::string line = "work";
  for (const std::string& key : keys) line += "\t" + field(key);
  return line + "\n";
}

std::string rulesLine(const ExportRules& rules) {
  const auto settings = ruleSettings(rules);
  if (settings.empty()) return {};
  std::string line = "rules";
  for (const std::string& s : settings) line += "\t" + s;
  return line + "\n";
}

// False for a setting this Luxi does not know: a record it cannot write the same way again.
bool parseRulesLine(std::string_view text, ExportRules& rules) {
  const auto parts = splitTabs(text);
  for (std::size_t k = 1; k < parts.size(); ++k) {
    const std::size_t eq = parts[k].find('=');
    if (eq == std::string_view::npos || setRule(rules, parts[k].substr(0, eq), parts[k].substr(eq + 1)) != RuleError::none)
      return false;
  }
  return true;
}

std::string pictureLine(const MissingPicture& m) {
  return std::string(kPictureTag) + field(m.itemKey) + "\t" + std::to_string(m.position) + "\t" +
         field(m.address) + "\t" + field(m.why) + "\n";
}

bool parsePictureLine(std::string_view text, MissingPicture& m) {
  const auto parts = splitTabs(text.substr(kPictureTag.size()));
  if (parts.size() != 4 || parts[1].empty() || parts[1].size() > 6) return false;
  m.position = 0;
  for (const char c : parts[1]) {
    if (c < '0' || c > '9') return false;
    m.position = m.position * 10 + (c - '0');
  }
  m.itemKey = parts[0];
  m.address = parts[2];
  m.why = parts[3];
  return true;
}

struct Entry {
  std::size_t length = 0;
  std::uint64_t checksum = 0;
  std::string_view link;
};

bool parseEntry(std::string_view text, Entry& e) {
  const std::size_t tab = text.find('\t');
  if (tab == 0 || tab == std::string_view::npos || tab > 12) return false;
  for (std::size_t i = 0; i < tab; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    e.length = e.length * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  const std::size_t sum = tab + 1;
  if (e.length == 0 || text.size() < sum + kChecksumDigits + 1 ||
      text[sum + kChecksumDigits] != '\t')
    return false;
  for (std::size_t i = sum; i < sum + kChecksumDigits; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    e.checksum = e.checksum << 4 | static_cast<std::uint64_t>(digit);
  }
  e.link = text.substr(sum + kChecksumDigits + 1);
  return true;
}

std::string entryFor(std::string_view line, const std::string& link) {
  return std::to_string(line.size()) + "\t" + hex(checksum(line)) + "\t" + recordKey(link) + "\n";
}

bool isPictureNameChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// The picture names the lines list in their 新图片 cells ("name:0:k:|;" per picture).
std::unordered_set<std::string> listedPictures(std::string_view lines) {
  std::unordered_set<std::string> names;
  for (std::size_t at = lines.find(":0:"); at != std::string_view::npos;
       at = lines.find(":0:", at + 1)) {
    if (at < kPictureNameLength) continue;
    const std::string_view name = lines.substr(at - kPictureNameLength, kPictureNameLength);
    bool ok = true;
    for (const char c : name) ok = ok && isPictureNameChar(c);
    if (ok) names.emplace(name);
  }
  return names;
}

// Pictures of items whose lines were cut (or never written) belong to no line: they go, as an
// uninterrupted run would not have left them. The kept ones are taken for this run's names.
void keepListedPictures(const std::string& folder, std::string_view keptLines,
                        exporting::TextSet& used) {
  const auto listed = listedPictures(keptLines);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != ".tbi") continue;
    if (!listed.count(entry.path().stem().string())) fs::remove(entry.path(), ec);
  }
  for (const auto& name : listed) used.addIfAbsent(name);
}

struct Files {
  std::string csv, record;
};

std::optional<Files> readFiles(const std::string& csvPath, const std::string& pictureFolder) {
  auto csv = readWholeFile(csvPath);
  if (!csv) return std::nullopt;
  auto record = readRecordFor(*csv, pictureFolder);
  if (!record) return std::nullopt;
  return Files{std::move(*csv), std::move(*record)};
}

}  // namespace

std::string recordPath(const std::string& pictureFolder) {
  return (fs::path(pictureFolder) / "luxi-export-record.txt").string();
}

std::string pendingRecordPath(const std::string& pictureFolder) { return recordPath(pictureFolder) + ".next"; }

namespace {
// The CSV's own first line, through its line break: what any record of it was made with.
std::string_view firstLine(std::string_view csv) {
  const std::size_t end = csv.find('\n');
  return end == std::string_view::npos ? csv : csv.substr(0, end + 1);
}
}  // namespace

std::optional<std::string> readRecordFor(std::string_view csv, const std::string& pictureFolder) {
  auto record = readWholeFile(recordPath(pictureFolder));
  if (record && matchRecord(csv, *record, firstLine(csv))) return record;
  // Left only by a stop between a rewrite's two renames, when the CSV is already the new one.
  if (auto pending = readWholeFile(pendingRecordPath(pictureFolder));
      pending && matchRecord(csv, *pending, firstLine(csv)))
    return pending;
  return record;
}

std::optional<RewrittenFiles> rewriteLines(std::string_view csv, std::string_view record,
                                           const LineRewrite& rewrite) {
  const auto written = matchRecord(csv, record, firstLine(csv));
  if (!written) return std::nullopt;
  RewrittenFiles out;
  out.csv = std::string(csv.substr(0, firstLine(csv).size()));
  out.record = std::string(record.substr(0, written->entriesStart));
  // The matched entries, each with the picture lines after it; the record's checks held above.
  std::size_t csvAt = out.csv.size();
  const auto flush = [&](std::size_t entryLength, std::string_view link,
                         const std::vector<MissingPicture>& missing, std::string_view pictureLines) {
    const std::string_view bytes = csv.substr(csvAt, entryLength);
    csvAt += entryLength;
    if (missing.empty()) {
      out.csv += bytes;
      out.record += entryFor(bytes, std::string(link));
      out.record += pictureLines;
      return;
    }
    const RewrittenLine changed = rewrite(bytes, missing);
    out.changedLines += changed.line != bytes || changed.missing.size() != missing.size();
    out.csv += changed.line;
    out.record += entryFor(changed.line, std::string(link));
    for (const MissingPicture& m : changed.missing) out.record += pictureLine(m);
  };
  std::optional<Entry> entry;
  std::vector<MissingPicture> missing;
  std::size_t picturesFrom = 0;
  std::size_t at = written->entriesStart;
  while (at < written->recordLength) {
    const std::size_t end = record.find('\n', at);
    const std::string_view text = record.substr(at, end - at);
    if (text.substr(0, kPictureTag.size()) == kPictureTag) {
      MissingPicture m;
      parsePictureLine(text, m);
      missing.push_back(std::move(m));
    } else {
      if (entry) flush(entry->length, entry->link, missing, record.substr(picturesFrom, at - picturesFrom));
      entry = Entry{};
      parseEntry(text, *entry);
      missing.clear();
      picturesFrom = end + 1;
    }
    at = end + 1;
  }
  if (entry) flush(entry->length, entry->link, missing, record.substr(picturesFrom, at - picturesFrom));
  out.csv += csv.substr(csvAt);
  out.record += record.substr(written->recordLength);
  return out;
}

std::optional<WrittenItems> matchRecord(std::string_view csv, std::string_view record,
                                        std::string_view header) {
  const bool knowsWork = record.substr(0, kFirstLine.size()) == kFirstLine;
  if (!knowsWork && record.substr(0, kFirstLineWithoutWork.size()) != kFirstLineWithoutWork)
    return std::nullopt;
  if (header.empty() || csv.substr(0, header.size()) != header) return std::nullopt;
  WrittenItems w;
  w.csvLength = header.size();
  std::size_t at = kFirstLine.size();
  if (const std::size_t end = record.find('\n', at); knowsWork && end != std::string_view::npos) {
    const auto parts = splitTabs(record.substr(at, end - at));
    if (parts.front() == "work") {
      for (std::size_t k = 1; k < parts.size(); ++k)
        if (!parts[k].empty()) w.work.emplace_back(parts[k]);
      at = end + 1;
    }
  }
  if (const std::size_t end = record.find('\n', at); knowsWork && end != std::string_view::npos &&
                                                      record.substr(at, 6) == "rules\t") {
    if (!parseRulesLine(record.substr(at, end - at), w.rules)) return std::nullopt;
    at = end + 1;
  }
  w.entriesStart = at;
  w.recordLength = at;
  while (at < record.size()) {
    const std::size_t end = record.find('\n', at);
    if (end == std::string_view::npos) break;  // torn while being appended
    const std::string_view text = record.substr(at, end - at + 1);
    if (text == kFinishedMark) {
      // Only as the last line: an entry after it would be a record that went on unmarked.
      if (end + 1 != record.size()) return std::nullopt;
      w.finished = true;
      break;
    }
    if (text.substr(0, kPictureTag.size()) == kPictureTag) {
      MissingPicture m;
      if (w.links.empty() || !parsePictureLine(text.substr(0, text.size() - 1), m)) return std::nullopt;
      w.missing.push_back(std::move(m));
      at = end + 1;
      w.recordLength = at;
      continue;
    }
    Entry e;
    if (!parseEntry(record.substr(at, end - at), e)) return std::nullopt;
    if (e.length > csv.size() - w.csvLength) break;  // its line is not (wholly) in the CSV
    if (checksum(csv.substr(w.csvLength, e.length)) != e.checksum) return std::nullopt;
    w.links.emplace_back(e.link);
    w.csvLength += e.length;
    at = end + 1;
    w.recordLength = at;
  }
  // A mark over lines the CSV lacks marks nothing.
  if (w.finished && w.csvLength != csv.size()) w.finished = false;
  return w;
}

std::string itemKey(const std::string& link) {
  const std::string id = text::itemIdOf(link);
  return id.empty() ? recordKey(link) : id;
}

bool sameWork(const WrittenItems& written, const std::unordered_set<std::string>& listKeys) {
  for (const std::string& link : written.links)
    if (!listKeys.count(itemKey(link))) return false;
  return true;
}

std::optional<WrittenItems> readRecord(const std::string& csvPath, const std::string& pictureFolder,
                                       const std::string& header) {
  const auto files = readFiles(csvPath, pictureFolder);
  if (!files) return std::nullopt;
  return matchRecord(files->csv, files->record, header);
}

std::vector<std::string> writtenLinks(const std::string& csvPath, const std::string& pictureFolder,
                                      const std::string& header) {
  const auto files = readFiles(csvPath, pictureFolder);
  if (!files) return {};
  auto written = matchRecord(files->csv, files->record, header);
  return written ? std::move(written->links) : std::vector<std::string>();
}

Continued continueRecord(const std::string& csvPath, const std::string& pictureFolder,
                         const std::string& header, exporting::TextSet& usedPictureNames,
                         const std::vector<std::string>& listKeys, const ExportRules& rules) {
  const auto files = readFiles(csvPath, pictureFolder);
  if (!files) {
    // An export file without its record cannot be gone on with either.
    std::error_code ec;
    return {std::nullopt, {}, std::filesystem::exists(csvPath, ec)};
  }
  auto written = matchRecord(files->csv, files->record, header);
  if (!written) return {std::nullopt, {}, true};
  if (written->links.empty()) return {};
  // The CSV first: a record entry whose line is gone would be dropped by the next check anyway.
  if (files->csv.size() > written->csvLength && !cutFileTo(csvPath, written->csvLength))
    return {std::nullopt, csvPath};
  // The record in its current form, with the work it now goes on with and without a finished mark.
  // Replaced whole through a new file, so a kill on the way leaves the old record or the new one.
  const std::string record = recordPath(pictureFolder);
  const std::string kept = std::string(kFirstLine) + workLine(listKeys.empty() ? written->work : listKeys) +
                           rulesLine(rules) +
                           files->record.substr(written->entriesStart,
                                                written->recordLength - written->entriesStart);
  // Against the file itself: the text read may have been the pending record.
  if (const auto onDisk = readWholeFile(record); !onDisk || kept != *onDisk) {
    const std::string next = record + ".new";
    std::error_code ec;
    if (!writeWholeFile(next, kept)) return {std::nullopt, record};
    fs::rename(next, record, ec);
    if (ec) return {std::nullopt, record};
  }
  std::error_code ec;
  fs::remove(pendingRecordPath(pictureFolder), ec);  // read in the record's place above, if at all
  keepListedPictures(pictureFolder, std::string_view(files->csv).substr(0, written->csvLength),
                     usedPictureNames);
  return {std::move(written->links), {}};
}

bool startRecord(const std::string& pictureFolder, const std::vector<std::string>& listKeys,
                 const ExportRules& rules) {
  std::error_code ec;
  fs::remove(pendingRecordPath(pictureFolder), ec);  // of the file this one replaces
  return writeWholeFile(recordPath(pictureFolder), std::string(kFirstLine) + workLine(listKeys) + rulesLine(rules));
}

bool finishRecord(const std::string& pictureFolder) {
  return appendToFile(recordPath(pictureFolder), std::string(kFinishedMark));
}

bool appendWrittenItem(const std::string& csvPath, const std::string& pictureFolder,
                       const std::string& line, const std::string& link,
                       const std::vector<MissingPicture>& missing) {
  // Each append cuts its own file back when it fails part-way; the line goes too when its entry does.
  std::string entry = entryFor(line, link);
  for (const MissingPicture& m : missing) entry += pictureLine(m);
  std::uintmax_t csvBefore = 0;
  if (!appendToFile(csvPath, line, &csvBefore)) return false;
  if (appendToFile(recordPath(pictureFolder), entry)) return true;
  cutFileTo(csvPath, csvBefore);  // a line without its entry would be cut by a later resume anyway
  return false;
}

MarkedRows markWrittenRows(model::ItemList& items, const std::vector<std::string>& written) {
  std::unordered_set<std::string> inFile;
  for (const auto& link : written) inFile.insert(itemKey(link));
  MarkedRows marked;
  const int count = items.rowCount();
  for (int row = 0; row < count; ++row) {
    if (!inFile.count(itemKey(items.text(row, model::ItemList::kLink)))) continue;
    items.setRowValue(row, 1);
    ++marked.count;
    marked.highestRow = row;
  }
  return marked;
}

}  // namespace luxi::exporting
