/*
 * Runs a queue of shop exports from a tab page and shows its progress. The constructor builds the
 * tab's controls, restores the shop list, new-only box and folder from the user settings, and
 * saves each later change. The start button either builds a request and starts an
 * exporting::ShopQueue, or asks a running queue to stop. The queue's listener runs on the queue's
 * thread and shares a Notices object with the tab. It posts at most one `sync` to the UI thread at
 * a time, and `sync` redraws the button, the inputs and the rows from the queue's current rows.
 */
#include "gui/queue_tab.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "export/export_rules.h"
#include "export/export_run.h"
#include "export/shop_queue.h"
#include "gui/qt_text.h"
#include "gui/tab_control.h"
#include "gui/user_settings.h"
#include "model/control_names.h"
#include "runtime/dialogs.h"
#include "runtime/user_folders.h"
#include "text/gbk.h"

namespace luxi::gui {
namespace {

using exporting::QueueFailure;
using exporting::QueueRow;
using exporting::QueueState;

// The columns of the row list, in display order; kColumns is their count and sizes the header and
// cell arrays, and kFile, the last, stretches to the list's edge.
enum Column { kShop, kState, kFound, kNew, kWritten, kMissing, kFile, kColumns };

// kNone gives an empty text, so a failed row with no recorded failure reads just "失败：".
QString failureWords(QueueFailure f) {
  switch (f) {
    case QueueFailure::kNotListed: return QStringLiteral("没有找到店铺或无法连接");
    case QueueFailure::kNoHistory: return QStringLiteral("无法读取店铺历史，分不出新宝贝");
    case QueueFailure::kNoItems: return QStringLiteral("店铺没有宝贝");
    case QueueFailure::kFileHeld: return QStringLiteral("文件正被另一个导出写入");
    case QueueFailure::kNotStarted: return QStringLiteral("导出未能开始");
    case QueueFailure::kOtherWork: return QStringLiteral("文件中是另一个导出的宝贝");
    case QueueFailure::kOtherRules: return QStringLiteral("文件是用其他导出设置写的");
    case QueueFailure::kNone: break;
  }
  return {};
}

// A waiting row with a pause before it names the pause, e.g. pausedBefore 10 gives "等待10秒"; zero
// gives plain "等待".
QString stateWords(const QueueRow& r) {
  switch (r.state) {
    case QueueState::kWaiting: return r.pausedBefore > 0 ? QStringLiteral("等待%1秒").arg(r.pausedBefore)
                                                         : QStringLiteral("等待");
    case QueueState::kListing: return QStringLiteral("正在查询");
    case QueueState::kExporting: return QStringLiteral("正在导出");
    case QueueState::kWhole: return QStringLiteral("完成");
    case QueueState::kNothingNew: return QStringLiteral("没有新宝贝");
    case QueueState::kUnfinished: return QStringLiteral("未完成");
    case QueueState::kFailed: return QStringLiteral("失败：") + failureWords(r.failure);
    case QueueState::kStopped: return QStringLiteral("已停止");
    case QueueState::kBlocked: return QStringLiteral("遇到拦截或验证页面，队列停止");
    case QueueState::kNotStarted: return QStringLiteral("未开始");
    case QueueState::kDoneBefore: return QStringLiteral("今天已完成");
  }
  return {};
}

// A blank or whitespace-only folder box falls back to the documents folder; otherwise the trimmed
// text is taken as a UTF-8 path.
std::string folderOrDocuments(const QString& typed) {
  const QString folder = typed.trimmed();
  if (!folder.isEmpty()) return folder.toStdString();
  return runtime::documentsFolder().string();
}

}  // namespace

// The link between the queue's listener, called on its thread, and this tab. The tab clears `tab`
// when it goes, under the mutex, so no catch-up is posted to a tab being destroyed.
struct QueueTab::Notices {
  // Guards `tab`, so the listener never posts to a tab that is being destroyed.
  std::mutex mutex;
  QueueTab* tab = nullptr;
  // True from the first notice until `sync` starts, so a burst of notices posts a single catch-up.
  std::atomic<bool> scheduled{false};
};

// Each control gets its object name from the control-name constants and is handed to the tab
// control's `place` with the same rectangle it is given.
template <typename W>
W* QueueTab::add(QWidget* page, TabControl* tabs, std::string_view name, QRect rect) {
  auto* w = new W(page);
  w->setObjectName(fromUtf8(name));
  // Labels never show markup, as the window's own.
  if constexpr (std::is_same_v<W, QLabel>) w->setTextFormat(Qt::PlainText);
  w->setGeometry(rect);
  tabs->place(w, rect);
  return w;
}

QueueTab::QueueTab(QWidget* page, TabControl* tabs, std::function<void()> changed)
    : QObject(page), notices_(std::make_shared<Notices>()), changed_(std::move(changed)) {
  using namespace model::control;
  // Set before any queue can exist, so the first notice already finds the tab.
  notices_->tab = this;
  QSettings settings = userSettings();

  add<QLabel>(page, tabs, kQueueShopsLabel, {8, 28, 240, 20})->setText(QStringLiteral("店铺名（一行一个）："));
  shops_ = add<QPlainTextEdit>(page, tabs, kQueueShops, {8, 50, 240, 340});
  shops_->setLineWrapMode(QPlainTextEdit::NoWrap);
  shops_->setTabChangesFocus(true);
  // Restored before the textChanged connection is made, so restoring writes nothing back to the
  // settings.
  shops_->setPlainText(settings.value(queueShopsSetting()).toString());
  connect(shops_, &QPlainTextEdit::textChanged, this,
          [this] { userSettings().setValue(queueShopsSetting(), shops_->toPlainText()); });

  newOnly_ = add<QCheckBox>(page, tabs, kQueueNewOnly, {8, 398, 240, 24});
  newOnly_->setText(QStringLiteral("只看新宝贝"));
  // An unsaved setting starts checked.
  newOnly_->setChecked(settings.value(queueNewOnlySetting(), true).toBool());
  connect(newOnly_, &QCheckBox::toggled, this, [](bool on) { userSettings().setValue(queueNewOnlySetting(), on); });

  add<QLabel>(page, tabs, kQueueFolderLabel, {8, 432, 60, 24})->setText(QStringLiteral("导出到："));
  folder_ = add<QLineEdit>(page, tabs, kQueueFolder, {70, 432, 476, 24});
  folder_->setText(settings.value(queueFolderSetting(), QString::fromStdString(runtime::documentsFolder().string())).toString());
  // textEdited fires only on typing, not on setText; a folder picked in the dialog is saved by
  // `chooseFolder` itself.
  connect(folder_, &QLineEdit::textEdited, this,
          [](const QString& text) { userSettings().setValue(queueFolderSetting(), text); });
  chooseFolder_ = add<QPushButton>(page, tabs, kQueueChooseFolder, {556, 432, 80, 24});
  chooseFolder_->setText(QStringLiteral("选择目录…"));
  connect(chooseFolder_, &QPushButton::clicked, this, &QueueTab::chooseFolder);
  start_ = add<QPushButton>(page, tabs, kQueueStart, {647, 432, 80, 24});
  connect(start_, &QPushButton::clicked, this, &QueueTab::onStartClicked);

  rows_ = add<QTreeWidget>(page, tabs, kQueueRows, {256, 28, 479, 394});
  rows_->setColumnCount(kColumns);
  rows_->setHeaderLabels({QStringLiteral("店铺"), QStringLiteral("状态"), QStringLiteral("找到"),
                          QStringLiteral("新宝贝"), QStringLiteral("已写入"), QStringLiteral("缺少"),
                          QStringLiteral("文件")});
  rows_->setRootIsDecorated(false);
  rows_->setUniformRowHeights(true);
  rows_->setSelectionMode(QAbstractItemView::NoSelection);
  QHeaderView* header = rows_->header();
  header->setStretchLastSection(true);
  // Widths of the six columns before kFile; the file column takes the rest.
  const int widths[] = {96, 110, 40, 48, 48, 40};
  for (int c = 0; c < kFile; ++c) header->resizeSection(c, widths[c]);
  sync();
}

// Taking the lock waits out a listener that is posting right now; later notices find no tab and
// post nothing.
QueueTab::~QueueTab() {
  std::lock_guard lock(notices_->mutex);
  notices_->tab = nullptr;
}

// No queue yet counts as not running.
bool QueueTab::running() const { return queue_ && queue_->running(); }

void QueueTab::chooseFolder() {
  const QString chosen = QFileDialog::getExistingDirectory(start_->window(), QStringLiteral("选择导出目录"),
                                                           folder_->text());
  // A cancelled dialog returns an empty path and leaves the folder as it was.
  if (chosen.isEmpty()) return;
  folder_->setText(chosen);
  userSettings().setValue(queueFolderSetting(), chosen);
}

void QueueTab::onStartClicked() {
  // Clicking while running asks the queue to stop, and `sync` then disables the button until the
  // queue has ended.
  if (running()) {
    queue_->stop();
    sync();
    return;
  }
  start(/*resume=*/false);
}

void QueueTab::start(bool resume) {
  const std::vector<std::string> shops = exporting::shopsFromText(shops_->toPlainText().toStdString());
  // No shop names means no queue is created and any earlier queue's rows stay on screen.
  if (shops.empty()) {
    runtime::showMessage(text::gbk("请输入要导出的店铺名，一行一个。"));
    return;
  }
  exporting::QueueRequest request;
  request.shops = shops;
  request.outDir = folderOrDocuments(folder_->text());
  request.newOnly = newOnly_->isChecked();
  request.resume = resume;
  // A missing setting gives 10 seconds between shops, and a negative one is clamped to 0.
  request.pauseSeconds = std::max(0, userSettings().value(queuePauseSetting(), 10).toInt());
  request.rules = exporting::windowRules();
  const auto queue = exporting::ShopQueue::create(std::move(request));
  // exchange returns the earlier flag, so only the first notice after a `sync` posts; e.g. 50 rows
  // reported between two catch-ups cost one posted `sync`.
  queue->setListener([notices = notices_] {
    if (notices->scheduled.exchange(true)) return;
    std::lock_guard lock(notices->mutex);
    if (QueueTab* tab = notices->tab)
      QMetaObject::invokeMethod(tab, [tab] { tab->sync(); }, Qt::QueuedConnection);
  });
  // Only kStarted keeps the new queue; every other outcome drops it and leaves `queue_` as it was.
  const exporting::QueueStart started = queue->start();
  switch (started.outcome) {
    case exporting::QueueStart::kStarted:
      queue_ = queue;
      break;
    case exporting::QueueStart::kBusy:
      runtime::showMessage(text::gbk("查询或导出正在进行，请等它结束后再开始队列。"));
      return;
    case exporting::QueueStart::kNoFolder:
      runtime::showMessage(text::gbk("无法创建目录“" + queue->request().outDir + "”，请选择另一个目录。"));
      return;
    case exporting::QueueStart::kNoThread:
      runtime::showMessage(text::gbk("队列未能开始，请稍后再试。"));
      return;
    // The file names are listed one per line; a yes starts over with resume set, and a no starts
    // nothing.
    case exporting::QueueStart::kUnfinished: {
      std::string files;
      for (const std::string& file : started.unfinished) files += "\n" + file;
      // An unfinished file is never replaced unasked: its items would be in no file.
      if (runtime::askYesNo(text::gbk("目录中有未完成的导出：" + files + "\n继续这些导出吗？")))
        start(/*resume=*/true);
      return;
    }
  }
  sync();
}

void QueueTab::sync() {
  // Cleared before the rows are read, so a notice arriving during this `sync` posts another one
  // instead of being lost.
  notices_->scheduled = false;  // a notice from now on posts the next catch-up
  const std::vector<QueueRow> rows = queue_ ? queue_->rows() : std::vector<QueueRow>{};
  const bool running = this->running();
  // While a stop is pending, the button still says 停止 but is disabled.
  const bool stopping = running && queue_->stopAsked();
  start_->setText(running ? QStringLiteral("停止") : QStringLiteral("开始"));
  start_->setEnabled(!stopping);
  // The request's inputs are locked while a queue runs, since the running queue keeps the request
  // it started with.
  for (QWidget* w : std::initializer_list<QWidget*>{shops_, newOnly_, folder_, chooseFolder_}) w->setEnabled(!running);

  while (rows_->topLevelItemCount() > static_cast<int>(rows.size())) delete rows_->takeTopLevelItem(0);
  while (rows_->topLevelItemCount() < static_cast<int>(rows.size())) rows_->addTopLevelItem(new QTreeWidgetItem);
  // The item count is first matched to the row count by deleting from the front or appending, then
  // item i is overwritten from row i.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const QueueRow& r = rows[i];
    QTreeWidgetItem* item = rows_->topLevelItem(static_cast<int>(i));
    // The count cells show "-" until the shop has been listed.
    const auto count = [&r](int n) { return r.listed ? QString::number(n) : QStringLiteral("-"); };
    // While the shop is exported, the file's count grows with the run.
    const int written = r.state == QueueState::kExporting && r.run ? r.run->progress().written : r.written;
    const QString cells[kColumns] = {fromUtf8(r.shop), stateWords(r), count(r.found), count(r.fresh),
                                     count(written), count(r.missing),
                                     // The folder is shown below the list; the whole path on hover.
                                     fromUtf8(std::filesystem::path(r.file).filename().string())};
    // Only changed cells are set, so unchanged rows cause no item updates on each catch-up.
    for (int c = 0; c < kColumns; ++c)
      if (item->text(c) != cells[c]) item->setText(c, cells[c]);
    item->setToolTip(kFile, fromUtf8(r.file));
  }
  // `changed_` fires only when running flips, e.g. once when a queue starts and once when it ends,
  // not on every catch-up.
  if (running != shownRunning_) {
    shownRunning_ = running;
    if (changed_) changed_();
  }
}

}  // namespace luxi::gui
