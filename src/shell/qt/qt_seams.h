#pragma once

namespace luxi::shell::qt {

// Installs the window's side of the shell's seams: steps handed to the UI thread run there (a
// blocking queued call from a worker), messages and yes/no questions show in a message box without
// owner, and the file chooser is the file dialog 通用对话框. Needs the QApplication.
void installQtSeams();

}  // namespace luxi::shell::qt
