#include "gui/qt_seams.h"

#include <QApplication>
#include <QDir>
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
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "gui/main_window.h"
#include "gui/qt_text.h"
#include "gui/user_settings.h"
#include "model/export_name.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "runtime/ui_thread.h"
#include "runtime/user_folders.h"
#include "text/text.h"

namespace luxi::gui {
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

// Where the save dialog opens: the folder of the last export's file, else the user's documents
// folder, else the home folder, whichever is there.
QString startFolder() {
  const QString kept = userSettings().value(exportFolderSetting()).toString();
  if (!kept.isEmpty() && QFileInfo(kept).isDir()) return kept;
  const std::filesystem::path documents = runtime::documentsFolder();
  std::error_code ec;
  if (!documents.empty() && std::filesystem::is_directory(documents, ec)) return QString::fromStdString(documents.string());
  return QDir::homePath();
}

// A posted box (a query's closing message) waits until the window shows what the work left behind
// (the end steps' captions, the idle buttons, the rows) and no mouse button is held, then comes up
// once the events already queued are handled: a click the user began on a control goes to that
// control, never to the box. UI thread.
// A box offering one more button than 确定: its caption, and what choosing it starts.
struct Offer {
  QString action;
  std::function<void()> onChosen;
};

void showWhenSettled(const QString& text, const QString& caption, Offer offer = {}) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<MainWindow*>(widget)) window->flush();
  constexpr int kHeldButtonLookMs = 50;
  if (QGuiApplication::mouseButtons() != Qt::NoButton) {
    QTimer::singleShot(kHeldButtonLookMs, qApp, [text, caption, offer] { showWhenSettled(text, caption, offer); });
    return;
  }
  QTimer::singleShot(0, qApp, [text, caption, offer] {
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
      showWhenSettled(text, caption, offer);
      return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, caption, text,
                                offer.action.isEmpty() ? QMessageBox::Ok : QMessageBox::NoButton);
    box->setTextFormat(Qt::PlainText);
    if (!offer.action.isEmpty()) {
      QAbstractButton* offered = box->addButton(offer.action, QMessageBox::ActionRole);
      QPushButton* ok = box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
      box->setDefaultButton(ok);
      box->setEscapeButton(ok);
      QObject::connect(box, &QMessageBox::buttonClicked, box, [offered, onChosen = offer.onChosen](QAbstractButton* b) {
        if (b == offered && onChosen) onChosen();
      });
    }
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
  });
}

std::function<QString(QFileDialog&)>& saveDialogInspector() {
  static std::function<QString(QFileDialog&)> inspect;  // UI thread only
  return inspect;
}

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

void setSaveDialogInspector(std::function<QString(QFileDialog&)> inspect) {
  saveDialogInspector() = std::move(inspect);
}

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
  runtime::setUiThreadRunner([](const std::function<void()>& step) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
      step();
      return;
    }
    QMetaObject::invokeMethod(app, [&step] { step(); }, Qt::BlockingQueuedConnection);
  });
  runtime::setUiThreadPoster([](std::function<void()> step) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
      step();
      return;
    }
    QMetaObject::invokeMethod(app, std::move(step), Qt::QueuedConnection);
  });

  runtime::setMessageHandler([](const std::string& text, const std::string& caption) {
    runtime::runOnUiThread([&] {
      QMessageBox box(QMessageBox::NoIcon, fromGbk(caption), fromGbk(text), QMessageBox::Ok);
      box.setTextFormat(Qt::PlainText);  // the text may hold a page's title
      box.setWindowModality(Qt::ApplicationModal);
      box.exec();
    });
  });
  // The same box, shown by the UI thread when it gets to it and left to the user: the caller goes on.
  runtime::setMessagePoster([](const std::string& text, const std::string& caption) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
      std::fprintf(stderr, "%s %s\n", text::utf8FromGbk(caption).c_str(), text::utf8FromGbk(text).c_str());
      return;
    }
    QMetaObject::invokeMethod(
        app, [text = fromGbk(text), caption = fromGbk(caption)] { showWhenSettled(text, caption); },
        Qt::QueuedConnection);
  });

  // The same box with one more button, left to the user: the caller goes on.
  runtime::setOfferPoster([](const std::string& text, const std::string& action, std::function<void()> onChosen,
                    const std::string& caption) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [text = fromGbk(text), caption = fromGbk(caption), offer = Offer{fromGbk(action), std::move(onChosen)}] {
          showWhenSettled(text, caption, offer);
        },
        Qt::QueuedConnection);
  });

  // The closing message of an export with one more button; 确定 is the one that does nothing.
  runtime::setOfferHandler([](const std::string& text, const std::string& action, const std::string& caption) {
    bool chosen = false;
    runtime::runOnUiThread([&] {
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
  runtime::setReportHandler([](const std::string& summary, const std::string& lines, const std::string& caption) {
    runtime::runOnUiThread([&] {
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
  runtime::setQuestionHandler([](const std::string& text, const std::string& caption) {
    bool yes = false;
    runtime::runOnUiThread([&] {
      QMessageBox box(QMessageBox::Question, fromGbk(caption), fromGbk(text),
                      QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      box.setWindowModality(Qt::ApplicationModal);
      yes = box.exec() == QMessageBox::Yes;
    });
    return yes;
  });

  runtime::setChoiceHandler([](const std::string& text, const std::vector<std::string>& answers, const std::string& caption) {
    int chosen = static_cast<int>(answers.size()) - 1;
    runtime::runOnUiThread([&] {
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

  runtime::setOpenFileChooser([](const std::string& filter) {
    std::string chosen;
    runtime::runOnUiThread([&] {
      QFileDialog dialog;
      dialog.setObjectName(fromUtf8(model::control::kFileDialog));
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      dialog.setNameFilters(qtFilters(filter));
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        chosen = dialog.selectedFiles().constFirst().toStdString();
    });
    return chosen;
  });

  runtime::setSaveFileChooser([](const std::string& defaultSuffix, const std::string& filter) {
    std::string chosen;
    runtime::runOnUiThread([&] {
      SaveDialog dialog;
      dialog.setObjectName(fromUtf8(model::control::kFileDialog));
      QString suffix = fromGbk(defaultSuffix);
      if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
      dialog.setDefaultSuffix(suffix);
      dialog.setNameFilters(qtFilters(filter));
      dialog.setDirectory(startFolder());
      dialog.selectFile(QString::fromStdString(model::suggestedExportName()));
      QString file;
      if (saveDialogInspector())
        file = saveDialogInspector()(dialog);
      else if (dialog.exec() == QDialog::Accepted)
        file = dialog.chosenFile();
      if (file.isEmpty()) return;
      chosen = file.toStdString();
      userSettings().setValue(exportFolderSetting(), QFileInfo(file).absolutePath());
    });
    return chosen;
  });
}

}  // namespace luxi::gui
