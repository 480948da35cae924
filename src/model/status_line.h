#pragma once
// The status line 标签提示信息 between pieces of work: a new query or export starts it afresh, so
// that no text of earlier work ("下载完毕，4个宝贝没有图片", "导出已停止…") stands over it, and the
// run log marks where an export stops and where one goes on or starts over, so that a saved log
// never runs from one run's last item straight into the next run's first. Any thread.

#include <string>

namespace luxi::model {

// The status line's own text when no work has told anything yet: "提示：".
const std::string& idleStatusText();
// The status line back to idleStatusText().
void clearStatusLine();

// How an export run begins, as the run log tells it.
enum class ExportBegin {
  kNew,        // nothing earlier in the file: no line
  kContinued,  // "继续上次的导出：已有N个宝贝"
  kRestarted,  // the items of an earlier export in the file are replaced: "重新开始导出"
};
// The start of an export: the status line cleared and, for kContinued and kRestarted, the line.
void showExportBegins(ExportBegin how, int itemsAlready = 0);
// An export stopped: `gbkText` ("导出已停止：…") in the status line and as a run log line (not
// again when the log's last line says the same).
void showExportStopped(const std::string& gbkText);

}  // namespace luxi::model
