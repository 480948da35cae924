#include "export/fetch_missing.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "export/csv_check.h"
#include "export/csv_line.h"
#include "export/export_files.h"
#include "export/export_run.h"
#include "export/item_capture.h"
#include "export/item_pages.h"
#include "export/link_adding.h"
#include "export/picture_download.h"
#include "export/picture_names.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "runtime/seam.h"
#include "text/gbk.h"
#include "web/page_fetcher.h"

namespace luxi::exporting {
namespace {

namespace fs = std::filesystem;

auto& stepSeam() {
  static auto* seam = new runtime::Seam<std::function<bool(RewriteStep)>>;
  return *seam;
}

bool goOn(RewriteStep step) {
  const auto seam = stepSeam().get();
  return !seam || (*seam)(step);
}

// A file's bytes on the disk before it is renamed into place, so that a crash of the machine
// cannot leave a renamed file without its content.
bool syncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

bool writeSynced(const std::string& path, const std::string& bytes) {
  return writeWholeFile(path, bytes) && syncFile(path);
}

// The cells of a CSV line (its line break left out) as [begin, end) byte spans, quotes included:
// commas outside quotes part them. GBK's second bytes are never a comma or a quote.
std::vector<std::pair<std::size_t, std::size_t>> cellSpans(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t begin = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < end; ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == ',' && !quoted) {
      spans.emplace_back(begin, i);
      begin = i + 1;
    }
  }
  spans.emplace_back(begin, end);
  return spans;
}

// A cell's value: quotes undone.
std::string cellValue(std::string_view cell) {
  if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') return std::string(cell);
  std::string value;
  for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
    value += cell[i];
    if (cell[i] == '"' && cell[i + 1] == '"') ++i;
  }
  return value;
}

// The column named `utf8Name` in the header, else `layoutPlace`, where the export writes it.
std::size_t columnOf(std::string_view header, const char* utf8Name, std::size_t layoutPlace) {
  const std::string name = text::gbk(utf8Name);
  const auto spans = cellSpans(header);
  for (std::size_t k = 0; k < spans.size(); ++k)
    if (cellValue(header.substr(spans[k].first, spans[k].second - spans[k].first)) == name) return k;
  return layoutPlace;
}

// The 新图片 value with the fetched pictures (by position) in their places: the pictures kept
// fill the positions not left out, in order, so the item's main picture stays first.
std::string mergedPictures(const std::vector<std::string>& kept, const std::vector<MissingPicture>& missing,
                           const std::map<int, std::string>& fetched) {
  std::map<int, bool> leftOut;
  for (const MissingPicture& m : missing) leftOut[m.position] = true;
  const int lastLeftOut = leftOut.empty() ? 0 : leftOut.rbegin()->first;
  std::string value;
  std::size_t next = 0;
  int index = 0;
  for (int position = 1; next < kept.size() || position <= lastLeftOut; ++position) {
    if (leftOut.count(position)) {
      if (const auto f = fetched.find(position); f != fetched.end()) value += pictureEntry(f->second, index++);
    } else if (next < kept.size()) {
      value += pictureEntry(kept[next++], index++);
    }
  }
  return value;
}

// An earlier fetch stopped between its steps: a record waiting beside the record is renamed into
// place when only it describes the CSV, and dropped otherwise; a CSV never renamed is dropped.
void finishEarlierRewrite(const std::string& csvPath, const std::string& folder) {
  std::error_code ec;
  fs::remove(csvPath + ".new", ec);
  const std::string pending = pendingRecordPath(folder);
  if (!fs::exists(pending, ec)) return;
  const auto csv = readWholeFile(csvPath);
  const auto record = readWholeFile(recordPath(folder));
  const auto waiting = readWholeFile(pending);
  const auto describes = [&csv](const std::optional<std::string>& r) {
    return csv && r && matchRecord(*csv, *r, std::string_view(*csv).substr(0, csv->find('\n') + 1));
  };
  if (!describes(record) && describes(waiting)) {
    fs::rename(pending, recordPath(folder), ec);
    if (!ec) return;
  }
  fs::remove(pending, ec);
}

// The work of one fetch: where the pictures go and what it met on the way.
class Fetch {
 public:
  Fetch(std::string folder, FetchReport& report) : folder_(std::move(folder)), report_(report) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
      if (entry.path().extension() == ".tbi") used_.addIfAbsent(entry.path().stem().string());
  }

  // The line with the pictures that came in its 新图片 cell, and the pictures it still lacks.
  RewrittenLine rewrite(std::string_view line, const std::vector<MissingPicture>& missing, std::size_t titleColumn,
                        std::size_t picturesColumn) {
    RewrittenLine out{std::string(line), missing};
    const auto spans = cellSpans(line);
    if (spans.size() <= picturesColumn || spans.size() <= titleColumn) {
      for (const MissingPicture& m : missing) report_.stillMissing.push_back(m);
      return out;
    }
    const auto cell = [&](std::size_t k) { return line.substr(spans[k].first, spans[k].second - spans[k].first); };
    const std::string title = cellValue(cell(titleColumn));
    std::map<int, std::string> fetched;
    std::vector<MissingPicture> remaining;
    for (const MissingPicture& m : missing) {
      if (const auto name = fetchOne(m, title)) {
        fetched[m.position] = *name;
      } else {
        remaining.push_back(m);
      }
    }
    if (fetched.empty()) return out;
    const std::string value = mergedPictures(pictureEntryNames(cellValue(cell(picturesColumn))), missing, fetched);
    std::string written = csvCell(value);
    written.pop_back();  // its comma is the line's own
    out.line.replace(spans[picturesColumn].first, spans[picturesColumn].second - spans[picturesColumn].first,
                     written);
    out.missing = std::move(remaining);
    return out;
  }

  bool writeFailed() const { return writeFailed_; }
  // The pictures this fetch saved go when its files are not rewritten.
  void removeSaved() {
    std::error_code ec;
    for (const std::string& path : saved_) fs::remove(path, ec);
  }

 private:
  struct ItemPage {
    std::vector<std::string> pictures;  // their addresses on the page as it is now
    std::string why;                    // when it was not read (GBK)
  };

  // The picture saved under a new name, or nothing (told in the run log, kept in the report).
  std::optional<std::string> fetchOne(const MissingPicture& m, const std::string& title) {
    auto& log = model::windowState().runLog();
    const std::string where = text::gbk("第" + std::to_string(m.position) + "张 ");
    std::string why, address = m.address;
    if (writeFailed_ || report_.refused) {
      report_.stillMissing.push_back(m);
      return std::nullopt;
    }
    web::PageRead picture = downloadPicture(m.address);
    if (!picture.read()) {
      // The address kept may be refused now or gone: the item's page names the picture anew.
      const ItemPage& page = itemPage(m.itemKey);
      if (!page.why.empty()) {
        why = page.why;
      } else if (m.position < 1 || static_cast<std::size_t>(m.position) > page.pictures.size()) {
        why = text::gbk("宝贝页面上已没有这张图片");
      } else {
        address = page.pictures[static_cast<std::size_t>(m.position) - 1];
        picture = downloadPicture(address);
        if (!picture.read()) why = web::whyNotRead(picture);
      }
    }
    if (!picture.read()) {
      MissingPicture still = m;
      still.why = why;
      report_.stillMissing.push_back(still);
      log.addLine(model::LogIcon::Error, title + text::gbk("  宝贝图片仍未下载：") + where + m.address +
                                             text::gbk("（") + why + text::gbk("）"));
      return std::nullopt;
    }
    const std::string name = claimPictureName(used_);
    const std::string path = (fs::path(folder_) / (name + ".tbi")).string();
    if (!writeWholeFile(path, picture.body)) {
      writeFailed_ = true;
      std::error_code ec;
      fs::remove(path, ec);
      report_.stillMissing.push_back(m);
      return std::nullopt;
    }
    saved_.push_back(path);
    report_.fetched.push_back({m.itemKey, m.position, address, {}});
    log.addLine(model::LogIcon::Success, title + text::gbk("  宝贝图片已补全：") + where + address);
    return name;
  }

  const ItemPage& itemPage(const std::string& key) {
    const auto known = pages_.find(key);
    if (known != pages_.end()) return known->second;
    ItemPage& page = pages_[key];
    // The key is the item's id, or its link when that names none.
    const bool isId = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    const web::PageRead read = readForCapture(isId ? itemPageAddress(key) : key, capturePolicy(CapturePage::item));
    if (web::stopsTheRun(read)) {
      // Going on is what gets a seller blocked: nothing more is asked of the marketplace.
      report_.refused = true;
      report_.verification = read.outcome == web::ReadOutcome::verificationPage;
    }
    if (read.read())
      page.pictures = pictureAddresses(read.body);
    else
      page.why = web::whyNotRead(read);
    return page;
  }

  std::string folder_;
  FetchReport& report_;
  exporting::TextSet used_;
  std::map<std::string, ItemPage> pages_;
  std::vector<std::string> saved_;
  bool writeFailed_ = false;
};

FetchReport fetchUnderLock(const std::string& csvPath, const std::string& folder) {
  FetchReport report;
  finishEarlierRewrite(csvPath, folder);
  const auto csv = readWholeFile(csvPath);
  if (!csv) return {FetchOutcome::kUnreadable};
  const auto record = readRecordFor(*csv, folder);
  const std::string_view header = std::string_view(*csv).substr(0, csv->find('\n') + 1);
  if (!record || !matchRecord(*csv, *record, header)) return {FetchOutcome::kNoRecord};

  const std::size_t titleColumn = columnOf(header, "宝贝名称", 0);
  const std::size_t picturesColumn = columnOf(header, "新图片", 35);
  Fetch fetch(folder, report);
  const auto files = rewriteLines(*csv, *record, [&](std::string_view line, const std::vector<MissingPicture>& m) {
    return fetch.rewrite(line, m, titleColumn, picturesColumn);
  });
  const auto fail = [&](FetchOutcome outcome) {
    fetch.removeSaved();
    std::error_code ec;
    fs::remove(csvPath + ".new", ec);
    fs::remove(pendingRecordPath(folder), ec);
    report.outcome = outcome;
    for (MissingPicture& m : report.fetched) report.stillMissing.push_back(std::move(m));
    report.fetched.clear();
    return report;
  };
  if (!files || fetch.writeFailed()) return fail(FetchOutcome::kWriteFailed);
  if (files->changedLines == 0) return report;  // nothing came: the files stay as they are
  if (!goOn(RewriteStep::kPicturesSaved)) return {FetchOutcome::kStopped};

  // The new record waits beside the old one; the CSV goes first, then the record: between the two,
  // readers take the waiting record, the one that describes the new CSV.
  const std::string pending = pendingRecordPath(folder), nextCsv = csvPath + ".new";
  if (!writeSynced(pending, files->record)) return fail(FetchOutcome::kWriteFailed);
  if (!goOn(RewriteStep::kRecordWritten)) return {FetchOutcome::kStopped};
  if (!writeSynced(nextCsv, files->csv)) return fail(FetchOutcome::kWriteFailed);
  std::error_code ec;
  fs::permissions(nextCsv, fs::status(csvPath, ec).permissions(), ec);
  if (!goOn(RewriteStep::kCsvWritten)) return {FetchOutcome::kStopped};
  fs::rename(nextCsv, csvPath, ec);
  if (ec) return fail(FetchOutcome::kWriteFailed);
  if (!goOn(RewriteStep::kCsvRenamed)) return {FetchOutcome::kStopped};
  // Should this rename fail, the waiting record is read in the record's place until the next fetch.
  fs::rename(pending, recordPath(folder), ec);
  if (!goOn(RewriteStep::kRecordRenamed)) return {FetchOutcome::kStopped};
  return report;
}

// What the run log and the closing message tell of a fetch in the window (GBK).
std::string toldOfFetch(const FetchReport& r, const std::string& csvPath) {
  const std::string file = text::gbk("“" + csvPath + "”");
  switch (r.outcome) {
    case FetchOutcome::kHeld: return text::gbk("另一个导出正在写入文件") + file + text::gbk("，未补全图片。");
    case FetchOutcome::kUnreadable: return text::gbk("无法读取文件") + file + text::gbk("，未补全图片。");
    case FetchOutcome::kNoRecord:
      return text::gbk("文件") + file + text::gbk("没有相符的导出记录，不知道缺少哪些图片。");
    case FetchOutcome::kWriteFailed: return text::gbk("无法写入文件") + file + text::gbk("，未补全图片。");
    case FetchOutcome::kStopped: return text::gbk("补全图片已停止。");
    case FetchOutcome::kDone: break;
  }
  std::string told = text::gbk("补全图片结束：补全" + std::to_string(r.fetched.size()) + "张");
  if (!r.stillMissing.empty()) told += text::gbk("，仍缺" + std::to_string(r.stillMissing.size()) + "张");
  if (r.refused) told += text::gbk(r.verification ? "（淘宝网需要验证，其余未试）" : "（淘宝网拒绝访问，其余未试）");
  return told;
}

// How long the window's fetch waits for the ending export to let go of the file.
constexpr int kLockWaitTries = 100;
constexpr auto kLockWaitPause = std::chrono::milliseconds(100);

void fetchForTheWindow(const std::string& csvPath) {
  auto& log = model::windowState().runLog();
  log.addLine(model::LogIcon::Success, text::gbk("开始补全图片：" + csvPath));
  const std::string folder = pictureFolderFor(csvPath);
  FetchReport report;
  for (int tries = 1;; ++tries) {
    report = fetchMissingPictures(csvPath, folder);
    if (report.outcome != FetchOutcome::kHeld || tries >= kLockWaitTries) break;
    std::this_thread::sleep_for(kLockWaitPause);
  }
  std::string told = toldOfFetch(report, csvPath);
  bool clean = report.outcome == FetchOutcome::kDone && report.stillMissing.empty();
  if (report.outcome != FetchOutcome::kHeld) {
    // Then checked again, as luxi check --fetch-missing does.
    if (const auto findings = checkCsvFile(csvPath, folder)) {
      int problems = 0;
      for (const Finding& f : *findings) problems += isProblem(f.kind);
      told += text::gbk(problems ? "；检查发现" + std::to_string(problems) + "个问题" : "；检查没有发现问题");
      clean = clean && problems == 0;
    }
  }
  told += text::gbk("。");
  log.addLine(clean ? model::LogIcon::Success : model::LogIcon::Error, told);
  runtime::postMessage(told);
}

}  // namespace

FetchReport fetchMissingPictures(const std::string& csvPath, const std::string& pictureFolder) {
  try {
    ExportFileLock lock;
    switch (lock.take(csvPath)) {
      case ExportFileLock::Taken::kYes: break;
      case ExportFileLock::Taken::kHeld: return {FetchOutcome::kHeld};
      case ExportFileLock::Taken::kFailed: return {FetchOutcome::kWriteFailed};
    }
    return fetchUnderLock(csvPath, pictureFolder);
  } catch (...) {
    return {FetchOutcome::kWriteFailed};  // out of memory: nothing is told as fetched
  }
}

void setRewriteStepSeam(std::function<bool(RewriteStep)> goOn) { stepSeam().set(std::move(goOn)); }

void tellExportEnd(const std::string& gbkText, const std::string& csvPath) {
  if (csvPath.empty()) {
    runtime::postMessage(gbkText);
    return;
  }
  runtime::postMessageOffering(gbkText, text::gbk("补全图片"), [csvPath] {
    try {
      std::thread([csvPath] {
        try {
          fetchForTheWindow(csvPath);
        } catch (...) {
        }
      }).detach();
    } catch (const std::system_error&) {
      runtime::postMessage(text::gbk("无法开始补全图片。"));
    }
  });
}

}  // namespace luxi::exporting
