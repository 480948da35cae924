/*
 * Holds the log lines behind a mutex and keeps a ListVersion like the item list's. Each added line
 * raises rowCount and the scroll counter, with the last row as the scroll target, and clear raises
 * layout. The change callback runs after the lock is released. savedText turns the lines into
 * numbered GBK text; saveLog writes that text over a file through a temporary file, and
 * saveLogAsNew writes it under the first free log name.
 */
#include "model/run_log.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "text/gbk.h"
#include "text/text.h"

namespace luxi::model {

RunLog::RunLog(ChangeCallback changed) : changed_(std::move(changed)) {}

void RunLog::changed() const {
  if (changed_) changed_();
}

void RunLog::addLine(LogIcon icon, std::string text) {
  // Titles, links and addresses come from pages and from what the user pasted.
  text = text::withoutControls(text);
  {
    std::lock_guard lock(mutex_);
    lines_.push_back({icon, std::move(text)});
    version_.rowCount = static_cast<int>(lines_.size());
    // Scrolls to the newest line: after the third line, rowCount is 3 and scrollRow is 2.
    version_.scrollRow = version_.rowCount - 1;
    ++version_.scroll;
  }
  changed();
}

int RunLog::lineCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(lines_.size());
}

std::string RunLog::lineText(int i) const {
  std::lock_guard lock(mutex_);
  if (i < 0 || static_cast<std::size_t>(i) >= lines_.size()) return {};
  return lines_[i].text;
}

LogIcon RunLog::lineIcon(int i) const {
  std::lock_guard lock(mutex_);
  if (i < 0 || static_cast<std::size_t>(i) >= lines_.size()) return LogIcon::Success;
  return lines_[i].icon;
}

void RunLog::clear() {
  {
    std::lock_guard lock(mutex_);
    // Clearing an empty log raises nothing and notifies no one.
    if (lines_.empty()) return;
    lines_.clear();
    version_.rowCount = 0;
    version_.scrollRow = -1;
    ++version_.layout;
  }
  changed();
}

std::string RunLog::savedText() const {
  static const std::string kColon = text::gbk("：");
  std::lock_guard lock(mutex_);
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // A first line with text T becomes "1：T" followed by CR LF.
    out += std::to_string(i + 1);
    out += kColon;
    out += lines_[i].text;
    out += "\r\n";
  }
  return out;
}

ListVersion RunLog::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

SaveOutcome saveLog(const RunLog& log, const std::filesystem::path& file) {
  const std::string bytes = log.savedText();
  if (bytes.empty()) return SaveOutcome::NothingToSave;

  // Written beside the target and renamed over it, so a failed write never leaves half a log.
  std::filesystem::path temporary = file;
  // For "run.txt" the temporary file is "run.txt.saving", in the same folder.
  temporary += ".saving";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so an error while flushing on close also fails the save.
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return SaveOutcome::Failed;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  // A failed rename leaves the target as it was and removes the temporary file.
  if (error) {
    std::filesystem::remove(temporary, error);
    return SaveOutcome::Failed;
  }
  return SaveOutcome::Saved;
}

SavedLog saveLogAsNew(const RunLog& log, const std::filesystem::path& folder) {
  const std::string bytes = log.savedText();
  if (bytes.empty()) return {SaveOutcome::NothingToSave, {}};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return {SaveOutcome::Failed, {}};

  constexpr int kMostNames = 9999;
  for (int n = 1; n <= kMostNames; ++n) {
    const std::filesystem::path file = folder / (n == 1 ? "log.txt" : "log-" + std::to_string(n) + ".txt");
    // Created exclusively: a name another program took a moment ago is skipped, not replaced.
    std::FILE* out = std::fopen(file.c_str(), "wbx");
    if (!out) {
      // A taken name moves on to the next one; any other open error ends the save.
      if (errno == EEXIST) continue;
      return {SaveOutcome::Failed, {}};
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Both the write and the close must succeed.
    if (std::fclose(out) != 0 || !written) {
      std::filesystem::remove(file, error);  // ours alone: made a moment ago
      return {SaveOutcome::Failed, {}};
    }
    return {SaveOutcome::Saved, file};
  }
  // When all 9999 names are taken, nothing is written.
  return {SaveOutcome::Failed, {}};
}

}  // namespace luxi::model
