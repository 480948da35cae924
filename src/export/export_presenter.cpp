/*
 * Keeps the window's download controls in step with an export. While it runs, the query buttons
 * and item-list commands are disabled and the download button reads as a stop button. On stopping,
 * the button gets its idle caption back and the query buttons return, while the item-list commands
 * wait for showExportIdle. Progress is written into the status label.
 */
#include "export/export_presenter.h"

#include <string_view>

#include "model/window_state.h"
#include "text/gbk.h"

namespace luxi::exporting {
namespace {

namespace control = model::control;
using model::windowState;

constexpr std::string_view kQueryButtons[] = {control::kCategoryQuery, control::kItemOnlyQuery};
constexpr std::string_view kItemListCommands[] = {control::kSelectAll, control::kInvertSelection,
                                                  control::kRemoveSelected, control::kRemoveAll};

// Gives every control named in the array the same enabled state.
template <std::size_t N>
void setEnabled(const std::string_view (&controls)[N], bool enabled) {
  for (std::string_view name : controls) windowState().setEnabled(name, enabled);
}

}  // namespace

const std::string& downloadIdleCaption() {
  // Built once and reused, since it serves both as the idle caption and as the caption
  // showExportStopping puts back.
  static const std::string s = text::gbk("下载这些宝贝为CSV文件");
  return s;
}

void showExportRunning() {
  setEnabled(kQueryButtons, false);
  setEnabled(kItemListCommands, false);
  static const std::string stop = text::gbk("停止");
  windowState().setCaption(control::kDownload, stop);
}

void showExportStopping() {
  windowState().setCaption(control::kDownload, downloadIdleCaption());
  setEnabled(kQueryButtons, true);
}

void showExportIdle() { setEnabled(kItemListCommands, true); }

void showExportProgress(const ExportProgress& progress) {
  static const std::string downloading = text::gbk("正在下载：");
  showExportStatus(downloading + progress.title + "  " + std::to_string(progress.highestRow) + "/" +
                   std::to_string(progress.total));
}

void showExportStatus(const std::string& gbkText) { windowState().setCaption(control::kStatusLabel, gbkText); }

}  // namespace luxi::exporting
