#pragma once
// The export's controls as a projection of its run's state: the caption of 按钮下载, which of the
// query buttons and the item-list commands can be clicked, and the status line. Nothing here is
// read back: whether a click starts or stops an export is decided by the run's own state.
//
// While a run takes rows 按钮下载 reads "停止" and the queries rest; after a stop it reads its idle
// caption again and the queries come back, while the item-list commands wait for the last worker:
// a capture still busy addresses its row by position.

#include <string>

#include "export/export_run.h"

namespace luxi::exporting {

// The idle caption of 按钮下载 (GBK).
const std::string& downloadIdleCaption();

// A run has started.
void showExportRunning();
// The run takes no more rows (stopped or ending).
void showExportStopping();
// The last worker has ended.
void showExportIdle();
// The progress text "正在下载：<title>  <highest row>/<total>".
void showExportProgress(const ExportProgress& progress);
// A text of the run's own in the status line (GBK).
void showExportStatus(const std::string& gbkText);

}  // namespace luxi::exporting
