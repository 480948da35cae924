#include "model/status_line.h"

#include "model/window_state.h"
#include "text/gbk.h"

namespace luxi::model {

const std::string& idleStatusText() {
  static const std::string s = text::gbk("提示：");
  return s;
}

void clearStatusLine() { windowState().setCaption(control::kStatusLabel, idleStatusText()); }

void showExportBegins(ExportBegin how, int itemsAlready) {
  clearStatusLine();
  switch (how) {
    case ExportBegin::kNew:
      return;
    case ExportBegin::kContinued:
      windowState().runLog().addLine(LogIcon::Success, text::gbk("继续上次的导出：已有" +
                                                                 std::to_string(itemsAlready) + "个宝贝"));
      return;
    case ExportBegin::kRestarted:
      windowState().runLog().addLine(LogIcon::Success, text::gbk("重新开始导出"));
      return;
  }
}

void showExportStopped(const std::string& gbkText) {
  windowState().setCaption(control::kStatusLabel, gbkText);
  // A stop is told at the click and again once the captures then busy have written their lines;
  // the log takes the second only when it says more.
  RunLog& log = windowState().runLog();
  const int lines = log.lineCount();
  if (lines > 0 && log.lineText(lines - 1) == gbkText) return;
  log.addLine(LogIcon::Error, gbkText);
}

}  // namespace luxi::model
