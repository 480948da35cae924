#include "shell/qt/qt_seams.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

#include "shell/dialogs.h"
#include "shell/qt/qt_text.h"
#include "shell/ui_thread.h"
#include "shell/window_state.h"
#include "text/text.h"

namespace luxi::shell::qt {
namespace {

// "(*.csv)|*.csv" → "(*.csv)": Qt reads the patterns from the parentheses of each filter.
QStringList qtFilters(const std::string& filter) {
  const std::vector<std::string> parts = text::split(filter, "|");
  QStringList out;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    QString description = fromGbk(parts[i]);
    const QString pattern = fromGbk(parts[i + 1]);
    if (!description.contains(QLatin1Char('(') + pattern + QLatin1Char(')')))
      description += QStringLiteral(" (") + pattern + QLatin1Char(')');
    out << description;
  }
  return out;
}

}  // namespace

void installQtSeams() {
  setUiThreadRunner([](const std::function<void()>& step) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
      step();
      return;
    }
    QMetaObject::invokeMethod(app, [&step] { step(); }, Qt::BlockingQueuedConnection);
  });

  setMessageHandler([](const std::string& text, const std::string& caption) {
    runOnUiThread([&] {
      QMessageBox box(QMessageBox::NoIcon, fromGbk(caption), fromGbk(text), QMessageBox::Ok);
      box.setWindowModality(Qt::ApplicationModal);
      box.exec();
    });
  });

  // 是 and 否 are the Chinese texts of Qt's Yes and No buttons, from Qt's translation.
  setQuestionHandler([](const std::string& text, const std::string& caption) {
    bool yes = false;
    runOnUiThread([&] {
      QMessageBox box(QMessageBox::Question, fromGbk(caption), fromGbk(text),
                      QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      box.setWindowModality(Qt::ApplicationModal);
      yes = box.exec() == QMessageBox::Yes;
    });
    return yes;
  });

  setSaveFileChooser([](const std::string& defaultSuffix, const std::string& filter) {
    std::string chosen;
    runOnUiThread([&] {
      QFileDialog dialog;
      dialog.setObjectName(fromUtf8(control::kFileDialog));
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      QString suffix = fromGbk(defaultSuffix);
      if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
      dialog.setDefaultSuffix(suffix);
      dialog.setNameFilters(qtFilters(filter));
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        chosen = dialog.selectedFiles().constFirst().toStdString();
    });
    return chosen;
  });
}

}  // namespace luxi::shell::qt
