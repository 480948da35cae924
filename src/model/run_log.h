#pragma once
// The run log 超级列表框运行日志: one line per item the export finished or has to retry, each an icon
// and a text. Any thread may change it; every call is one atomic step.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "model/list_version.h"

namespace luxi::model {

enum class LogIcon { Success = 0, Error = 1 };

class RunLog {
 public:
  explicit RunLog(ChangeCallback changed = {});
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Appends the line and scrolls the log to it.
  void addLine(LogIcon icon, std::string text);
  int lineCount() const;
  // Empty text / the success icon when i is out of range.
  std::string lineText(int i) const;
  LogIcon lineIcon(int i) const;
  void clear();
  // Each line as its number from 1, "：", its text and CR LF (GBK); empty for an empty log.
  std::string savedText() const;

  // --- for the view
  ListVersion version() const;

 private:
  struct Line {
    LogIcon icon;
    std::string text;
  };
  void changed() const;

  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  ListVersion version_;
  ChangeCallback changed_;
};

enum class SaveOutcome { NothingToSave, Saved, Failed };

// Writes the log's saved text to `file` as one whole file, replacing an older one; an empty log
// writes nothing and leaves an existing file alone. On failure an older file stays as it was.
SaveOutcome saveLog(const RunLog& log, const std::filesystem::path& file);

struct SavedLog {
  SaveOutcome outcome;
  std::filesystem::path file;  // the file written, when saved
};
// Writes the log's saved text as a new file in `folder` (made when missing), named by the first of
// "log.txt", "log-2.txt", "log-3.txt", … that is not taken: no file is ever replaced. An empty log
// writes nothing.
SavedLog saveLogAsNew(const RunLog& log, const std::filesystem::path& folder);

}  // namespace luxi::model
