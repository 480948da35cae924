#pragma once

#include <functional>

class QFileDialog;
class QString;

namespace luxi::gui {

// Installs the window's side of the runtime's seams: steps handed to the UI thread run there (a
// blocking queued call from a worker), messages and yes/no questions show in a message box without
// owner, and the file chooser is the file dialog 通用对话框. Loads Qt's Chinese catalogue the first
// time, so those dialogs and their buttons speak Chinese. Needs the QApplication.
void installQtSeams();

// For tests: the save dialog, set up as the user gets it (its folder, its suggested name), is
// handed to `inspect` instead of being shown, and the path `inspect` returns counts as chosen
// (empty: cancelled). An empty function shows the dialog again.
void setSaveDialogInspector(std::function<QString(QFileDialog& dialog)> inspect);

// Installs Qt's own Chinese catalogue (qtbase_zh_CN) from `folder` for the whole application.
// False when it is not there: Qt's texts then stay English and nothing else changes.
bool loadQtChinese(const QString& folder);

}  // namespace luxi::gui
