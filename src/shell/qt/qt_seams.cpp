#include "shell/qt/qt_seams.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <vector>

#include "shell/dialogs.h"
#include "shell/qt/qt_text.h"
#include "shell/ui_thread.h"
#include "shell/window_state.h"
#include "text/text.h"

namespace luxi::shell::qt {
namespace {

// The save dialog of an export: a name typed without a suffix gets the default one and is chosen,
// even when a folder of that name is there (the picture folder of an earlier export is named like
// the file without ".csv"). Whether to replace an existing file is Luxi's own question, asked once
// after the choice, so the dialog does not ask.
class SaveDialog : public QFileDialog {
 public:
  SaveDialog() {
    setAcceptMode(QFileDialog::AcceptSave);
    setOption(QFileDialog::DontConfirmOverwrite);
    setOption(QFileDialog::DontUseNativeDialog);
  }

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty() && !defaultSuffix().isEmpty()) {
      const QFileInfo info(chosen.constFirst());
      if (info.isDir() && info.suffix().isEmpty()) {
        const QString file = info.absoluteFilePath() + u'.' + defaultSuffix();
        selectFile(file);
        if (selectedFiles().value(0) != file) {
          // The view may not list the file yet: take the name as typed.
          typed_ = file;
          QDialog::accept();
          return;
        }
      }
    }
    QFileDialog::accept();
  }

  QString chosenFile() const { return typed_.isEmpty() ? selectedFiles().value(0) : typed_; }

 private:
  QString typed_;
};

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

bool loadQtChinese(const QString& folder) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) return false;
  // Owned by the application, so it lives as long as the texts it translates.
  translator->setParent(QCoreApplication::instance());
  return QCoreApplication::installTranslator(translator.release());
}

void installQtSeams() {
  static const bool chinese = loadQtChinese(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  (void)chinese;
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
      box.setTextFormat(Qt::PlainText);  // the text may hold a page's title
      box.setWindowModality(Qt::ApplicationModal);
      box.exec();
    });
  });
  // The same box, shown by the UI thread when it gets to it and left to the user: the caller goes on.
  setMessagePoster([](const std::string& text, const std::string& caption) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
      std::fprintf(stderr, "%s %s\n", text::utf8FromGbk(caption).c_str(), text::utf8FromGbk(text).c_str());
      return;
    }
    QMetaObject::invokeMethod(
        app,
        [text = fromGbk(text), caption = fromGbk(caption)] {
          auto* box = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
          box->setTextFormat(Qt::PlainText);
          box->setWindowModality(Qt::ApplicationModal);
          box->setAttribute(Qt::WA_DeleteOnClose);
          box->show();
        },
        Qt::QueuedConnection);
  });

  // The closing message of an export with one more button; 确定 is the one that does nothing.
  setOfferHandler([](const std::string& text, const std::string& action, const std::string& caption) {
    bool chosen = false;
    runOnUiThread([&] {
      QMessageBox box(QMessageBox::NoIcon, fromGbk(caption), fromGbk(text), QMessageBox::NoButton);
      box.setTextFormat(Qt::PlainText);
      QAbstractButton* offered = box.addButton(fromGbk(action), QMessageBox::ActionRole);
      QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
      box.setDefaultButton(ok);
      box.setEscapeButton(ok);
      box.setWindowModality(Qt::ApplicationModal);
      box.exec();
      chosen = box.clickedButton() == offered;
    });
    return chosen;
  });

  // A report: its summary over its lines, read-only, in a box that can be made larger.
  setReportHandler([](const std::string& summary, const std::string& lines, const std::string& caption) {
    runOnUiThread([&] {
      QDialog dialog;
      dialog.setObjectName(QStringLiteral("报告"));
      dialog.setWindowTitle(fromGbk(caption));
      dialog.setWindowModality(Qt::ApplicationModal);
      auto* layout = new QVBoxLayout(&dialog);
      auto* label = new QLabel(fromGbk(summary));
      label->setTextFormat(Qt::PlainText);
      layout->addWidget(label);
      auto* view = new QPlainTextEdit(fromGbkLines(lines));
      view->setReadOnly(true);
      view->setLineWrapMode(QPlainTextEdit::NoWrap);
      layout->addWidget(view);
      auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
      QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
      layout->addWidget(buttons);
      dialog.resize(640, 400);
      dialog.exec();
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

  setChoiceHandler([](const std::string& text, const std::vector<std::string>& answers, const std::string& caption) {
    int chosen = static_cast<int>(answers.size()) - 1;
    runOnUiThread([&] {
      QMessageBox box(QMessageBox::Question, fromGbk(caption), fromGbk(text), QMessageBox::NoButton);
      std::vector<QAbstractButton*> buttons;
      for (const std::string& answer : answers)
        buttons.push_back(box.addButton(fromGbk(answer), QMessageBox::AcceptRole));
      if (!buttons.empty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
        box.setEscapeButton(buttons.back());
      }
      box.setWindowModality(Qt::ApplicationModal);
      box.exec();
      for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) chosen = static_cast<int>(i);
    });
    return chosen;
  });

  setOpenFileChooser([](const std::string& filter) {
    std::string chosen;
    runOnUiThread([&] {
      QFileDialog dialog;
      dialog.setObjectName(fromUtf8(control::kFileDialog));
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      dialog.setNameFilters(qtFilters(filter));
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        chosen = dialog.selectedFiles().constFirst().toStdString();
    });
    return chosen;
  });

  setSaveFileChooser([](const std::string& defaultSuffix, const std::string& filter) {
    std::string chosen;
    runOnUiThread([&] {
      SaveDialog dialog;
      dialog.setObjectName(fromUtf8(control::kFileDialog));
      QString suffix = fromGbk(defaultSuffix);
      if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
      dialog.setDefaultSuffix(suffix);
      dialog.setNameFilters(qtFilters(filter));
      if (dialog.exec() == QDialog::Accepted && !dialog.chosenFile().isEmpty())
        chosen = dialog.chosenFile().toStdString();
    });
    return chosen;
  });
}

}  // namespace luxi::shell::qt
