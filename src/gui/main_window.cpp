#include "gui/main_window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <type_traits>
#include <vector>

#include "gui/category_window.h"
#include "gui/export_settings.h"
#include "gui/list_models.h"
#include "gui/qt_text.h"
#include "gui/queue_tab.h"
#include "gui/tab_control.h"
#include "gui/themed_look.h"
#include "gui/user_settings.h"
#include "model/docking.h"
#include "model/toggle_pictures.h"
#include "model/window_state.h"
#include "runtime/release.h"
#include "text/text.h"

namespace luxi::gui {
namespace {

// How long notices gather before the window catches up: short enough to look immediate, long
// enough that rows arriving at full speed are inserted in batches.
constexpr int kFlushDelayMs = 15;

void setUpListView(QTreeView* view, const std::vector<int>& columnWidths) {
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);  // keeps 10,000 rows cheap to lay out
  view->setAllColumnsShowFocus(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView* header = view->header();
  header->setMinimumSectionSize(0);  // width 0: hidden until the user widens the column
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  for (std::size_t c = 0; c < columnWidths.size(); ++c)
    header->resizeSection(static_cast<int>(c), columnWidths[c]);
}

// The box's font shrinks a pixel at a time, down to 9 pixels, until every line of its text fits
// the width without scrolling, so that the hint's example link reads whole.
void fitFontToLines(QPlainTextEdit* box) {
  QFont font = box->font();
  if (font.pixelSize() <= 0) font.setPixelSize(QFontInfo(font).pixelSize());
  const int room = box->width() - 2 * box->frameWidth() -
                   2 * static_cast<int>(box->document()->documentMargin()) - 2;  // the cursor
  const QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
  const auto widest = [&] {
    int w = 0;
    for (const QString& line : lines) w = std::max(w, QFontMetrics(font).horizontalAdvance(line));
    return w;
  };
  while (font.pixelSize() > 9 && widest() > room) font.setPixelSize(font.pixelSize() - 1);
  box->setFont(font);
}

// The icon in every size drawn at build time from the package's SVG.
QIcon luxiIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icon/%1x%1/luxi.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace

// The link between the state's change listener, called on any thread, and this window. The window
// clears `window` when it goes, under the mutex, so no notice is posted to a window being destroyed.
struct MainWindow::Notices {
  std::mutex mutex;
  MainWindow* window = nullptr;
  std::atomic<bool> scheduled{false};
};

MainWindow::MainWindow(model::WindowState& state, std::function<void()> startUpWork)
    : QWidget(nullptr), state_(state), notices_(std::make_shared<Notices>()) {
  using namespace model::control;
  setObjectName(fromUtf8(kMainWindow));
  setWindowIcon(luxiIcon());
  // Message boxes and the category window take the application's.
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(windowIcon());
  setFixedSize(kWidth, kHeight);
  move(50, 50);

  flushTimer_ = new QTimer(this);
  flushTimer_->setSingleShot(true);
  flushTimer_->setInterval(kFlushDelayMs);
  connect(flushTimer_, &QTimer::timeout, this, &MainWindow::flush);

  queryTimer_ = new QTimer(this);
  queryTimer_->setObjectName(fromUtf8(kQueryTimer));
  connect(queryTimer_, &QTimer::timeout, this, [this] { state_.animateQueryLabel(); });

  tabs_ = add<TabControl>(this, kTabs, {-1, 17, 740, 470});
  auto* mainPage = new QWidget;
  auto* logPage = new QWidget;
  auto* queuePage = new QWidget;
  tabs_->addTab(mainPage, QStringLiteral("主运行界面"));
  tabs_->addTab(logPage, QStringLiteral("运行日志"));
  tabs_->addTab(queuePage, QStringLiteral("店铺队列"));
  buildFirstTab(mainPage);
  buildSecondTab(logPage);
  // The queue's start and end block and free the main tab's work buttons.
  queueTab_ = new QueueTab(queuePage, tabs_, [this] {
    shownControls_ = ~std::uint64_t{0};
    syncControls();
  });
  state_.setChecked(kNewOnly, userSettings().value(newOnlySetting(), false).toBool());

  notices_->window = this;
  state_.setChangeListener([notices = notices_](unsigned) {
    if (notices->scheduled.exchange(true)) return;
    std::lock_guard lock(notices->mutex);
    if (MainWindow* window = notices->window)
      QMetaObject::invokeMethod(window, [window] { window->scheduleFlush(); }, Qt::QueuedConnection);
  });

  // The created steps.
  state_.setPicture(kSideToggle, model::hiddenSidePicture());
  categoryWindow_ = std::make_unique<CategoryWindow>(state_);
  dockCategoryWindow();
  applyThemedLook();
  flush();
  fitFontToLines(linksBox_);
  if (startUpWork) startUpWork();
}

MainWindow::~MainWindow() {
  state_.setChangeListener({});
  std::lock_guard lock(notices_->mutex);
  notices_->window = nullptr;
}

template <typename W>
W* MainWindow::add(QWidget* parent, std::string_view name, QRect rect) {
  auto* w = new W(parent);
  w->setObjectName(fromUtf8(name));
  // Labels show page text (titles, shop names): never as markup.
  if constexpr (std::is_same_v<W, QLabel>) w->setTextFormat(Qt::PlainText);
  w->setGeometry(rect);
  controls_.emplace(std::string(name), w);
  return w;
}

template <typename W>
W* MainWindow::addOnTab(QWidget* page, std::string_view name, QRect rect) {
  W* w = add<W>(page, name, rect);
  tabs_->place(w, rect);
  return w;
}

void MainWindow::connectButton(QWidget* button, std::string_view name) {
  connect(static_cast<QAbstractButton*>(button), &QAbstractButton::clicked, this,
          [this, name = std::string(name)] { state_.click(name); });
}

void MainWindow::buildFirstTab(QWidget* page) {
  using namespace model::control;
  sideToggle_ = addOnTab<QToolButton>(page, kSideToggle, {0, 49, 12, 340});
  sideToggle_->setIconSize(QSize(12, 20));
  sideToggle_->setAutoRaise(true);
  connectButton(sideToggle_, kSideToggle);

  itemView_ = addOnTab<QTreeView>(page, kItemList, {13, 49, 410, 340});
  itemModel_ = new ItemListModel(state_.itemList(), this);
  itemView_->setModel(itemModel_);
  setUpListView(itemView_, {0, 320, 70, 300, 0, 0});
  connect(itemView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::itemSelectionChangedByUser);

  // Lies over the item list while a query runs.
  auto* queryLabel = addOnTab<QLabel>(page, kQueryLabel, {134, 173, 200, 60});
  queryLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  queryLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  queryLabel->setStyleSheet(QStringLiteral(
      "background-color: rgba(255, 255, 255, 230); border: 1px solid rgb(198, 197, 215); "
      "padding-left: 24px;"));
  QFont big = queryLabel->font();
  big.setPixelSize(22);
  big.setBold(true);
  queryLabel->setFont(big);

  addOnTab<QLabel>(page, kCountLabel, {15, 405, 74, 24});
  // In the free space before 全选; the choice outlives the run.
  newOnly_ = addOnTab<QCheckBox>(page, kNewOnly, {90, 405, 100, 24});
  connect(newOnly_, &QCheckBox::toggled, this, [this](bool on) {
    if (applyingState_) return;
    userSettings().setValue(newOnlySetting(), on);
    state_.setChecked(model::control::kNewOnly, on);
    state_.click(model::control::kNewOnly);
  });
  for (const auto& [name, rect] : std::initializer_list<std::pair<std::string_view, QRect>>{
           {kSelectAll, {192, 399, 40, 30}},
           {kInvertSelection, {239, 399, 40, 30}},
           {kRemoveSelected, {286, 399, 63, 30}},
           {kRemoveAll, {359, 399, 63, 30}}})
    connectButton(addOnTab<QPushButton>(page, name, rect), name);
  addOnTab<QLabel>(page, kStatusLabel, {45, 440, 650, 20});

  auto* group = addOnTab<QGroupBox>(page, kSearchGroup, {425, 42, 310, 387});
  add<QLabel>(group, kShopNameLabel, {8, 24, 96, 24});
  shopNameBox_ = add<QLineEdit>(group, kShopNameBox, {115, 24, 184, 24});
  connect(shopNameBox_, &QLineEdit::textEdited, this,
          [this](const QString& text) { state_.setCaption(model::control::kShopNameBox, toGbk(text)); });
  for (const auto& [name, rect] : std::initializer_list<std::pair<std::string_view, QRect>>{
           {kItemOnlyQuery, {8, 64, 80, 30}},
           {kCategoryQuery, {115, 64, 80, 30}},
           {kAddLinks, {222, 64, 80, 30}}})
    connectButton(add<QPushButton>(group, name, rect), name);
  linksBox_ = add<QPlainTextEdit>(group, kLinksBox, {5, 109, 300, 224});
  linksBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
  linksBox_->setTabChangesFocus(true);  // links hold no tabs; Tab moves on as in every other box
  linksBox_->installEventFilter(this);
  connect(linksBox_, &QPlainTextEdit::textChanged, this, [this] {
    if (!applyingState_) state_.setCaption(model::control::kLinksBox, toGbkLines(linksBox_->toPlainText()));
  });
  connectButton(add<QPushButton>(group, kDownload, {75, 348, 160, 30}), kDownload);
  // The entry points beside the export share one small column in the free space right of 按钮下载,
  // which moves no control of the window: two buttons over each other, since one beside the other
  // would leave neither its caption.
  entryRow_ = new QWidget(group);
  entryRow_->setObjectName(QStringLiteral("按钮行"));
  entryRow_->setGeometry(237, 337, 68, 48);
  auto* row = new QVBoxLayout(entryRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  addEntryButton(kCheckCsv);
  addExportSettingsButton(static_cast<QBoxLayout*>(entryRow_->layout()), state_);
}

void MainWindow::addEntryButton(std::string_view name) {
  auto* button = new QPushButton(entryRow_);
  button->setObjectName(fromUtf8(name));
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  button->setMinimumWidth(0);
  controls_.emplace(std::string(name), button);
  static_cast<QBoxLayout*>(entryRow_->layout())->addWidget(button);
  connectButton(button, name);
}

void MainWindow::buildSecondTab(QWidget* page) {
  using namespace model::control;
  logView_ = addOnTab<QTreeView>(page, kRunLog, {2, 22, 735, 400});
  logModel_ = new RunLogModel(state_.runLog(), this);
  logView_->setModel(logModel_);
  logView_->setIconSize(QSize(14, 14));
  setUpListView(logView_, {0, 20, 690});
  connectButton(addOnTab<QPushButton>(page, kSaveLog, {536, 432, 80, 24}), kSaveLog);
  connectButton(addOnTab<QPushButton>(page, kClearLog, {647, 432, 80, 24}), kClearLog);
}

void MainWindow::scheduleFlush() {
  if (!flushTimer_->isActive()) flushTimer_->start();
}

void MainWindow::flush() {
  notices_->scheduled = false;  // a change from now on schedules the next flush
  syncItemList();
  syncRunLog();
  categoryWindow_->syncTree();
  syncControls();
}

void MainWindow::syncItemList() {
  applyingState_ = true;  // a reset clears the view's selection: that is no choice of the user's
  const model::ListVersion shown = itemModel_->sync();
  if (shown.selection != shownItemSelection_) {
    shownItemSelection_ = shown.selection;
    if (shown.selection != pushedItemSelection_) {
      QItemSelection selection;
      const std::vector<int> rows = state_.itemList().selectedRows();
      const int lastColumn = model::ItemList::kColumnCount - 1;
      for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        if (rows[j] < shown.rowCount)
          selection.select(itemModel_->index(rows[i], 0), itemModel_->index(rows[j], lastColumn));
        i = j + 1;
      }
      itemView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
  }
  applyingState_ = false;
  if (shown.scroll != shownItemScroll_) {
    shownItemScroll_ = shown.scroll;
    if (shown.scrollRow >= 0 && shown.scrollRow < shown.rowCount)
      itemView_->scrollTo(itemModel_->index(shown.scrollRow, model::ItemList::kTitle));
  }
}

// The user's selection goes to the state, provided the rows are still where the view shows them.
void MainWindow::itemSelectionChangedByUser() {
  if (applyingState_) return;
  std::vector<int> rows;
  for (const QItemSelectionRange& range : itemView_->selectionModel()->selection())
    for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  pushedItemSelection_ = state_.itemList().setSelectedRows(rows, itemModel_->shown().layout);
}

void MainWindow::syncRunLog() {
  const model::ListVersion shown = logModel_->sync();
  if (shown.scroll != shownLogScroll_) {
    shownLogScroll_ = shown.scroll;
    if (shown.scrollRow >= 0 && shown.scrollRow < shown.rowCount)
      logView_->scrollTo(logModel_->index(shown.scrollRow, RunLogModel::kText));
  }
}

void MainWindow::syncControls() {
  const model::WindowState::ControlsView view = state_.controlsView();
  if (view.version == shownControls_) return;
  shownControls_ = view.version;
  applyingState_ = true;

  for (const auto& [name, c] : view.controls) {
    if (name == model::control::kMainWindow) {
      setWindowTitle(fromGbk(c.caption));
      continue;
    }
    const auto it = controls_.find(name);
    if (it == controls_.end()) continue;
    QWidget* w = it->second;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text() != fromGbk(c.caption)) label->setText(fromGbk(c.caption));
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      if (button->text() != fromGbk(c.caption)) button->setText(fromGbk(c.caption));
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
      if (check->text() != fromGbk(c.caption)) check->setText(fromGbk(c.caption));
      if (check->isChecked() != c.checked) check->setChecked(c.checked);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      group->setTitle(fromGbk(c.caption));
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
      if (toGbk(line->text()) != c.caption) line->setText(fromGbk(c.caption));
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
      if (toGbkLines(edit->toPlainText()) != c.caption) edit->setPlainText(fromGbkLines(c.caption));
    }
    const bool enabled = c.enabled && !heldByQueue(name);
    if (w->testAttribute(Qt::WA_Disabled) == enabled) w->setEnabled(enabled);
    if (w->isHidden() == c.visible) w->setVisible(c.visible);
  }

  const std::string& picture = view.controls.find(model::control::kSideToggle)->second.picture;
  if (!text::sameBytes(picture, shownTogglePicture_)) {
    shownTogglePicture_ = picture;
    QPixmap pixmap;
    pixmap.loadFromData(reinterpret_cast<const uchar*>(picture.data()),
                        static_cast<uint>(picture.size()), "GIF");
    sideToggle_->setIcon(QIcon(pixmap));
  }

  if (view.timerPeriod <= 0)
    queryTimer_->stop();
  else if (!queryTimer_->isActive() || queryTimer_->interval() != view.timerPeriod)
    queryTimer_->start(view.timerPeriod);

  const bool categoryVisible = view.controls.find(model::control::kCategoryWindow)->second.visible;
  if (categoryVisible != categoryWindow_->isVisible()) {
    categoryWindow_->setVisible(categoryVisible);
    dockCategoryWindow();
  }
  if (view.dockRequests != shownDockRequests_) {
    shownDockRequests_ = view.dockRequests;
    dockCategoryWindow();
  }
  applyingState_ = false;
}

bool MainWindow::heldByQueue(std::string_view name) const {
  // The queue runs one query and one export after another on the same item list.
  return queueTab_ && queueTab_->running() &&
         (name == model::control::kItemOnlyQuery || name == model::control::kCategoryQuery || name == model::control::kAddLinks ||
          name == model::control::kDownload);
}

void MainWindow::dockCategoryWindow() {
  const auto placement = model::dockPlacement(categoryWindow_->isVisible(), {x(), y()},
                                       categoryWindow_->frameGeometry().width());
  if (!placement) return;
  categoryWindow_->raise();
  categoryWindow_->move(placement->category.x, placement->category.y);
  if (placement->mainWindowX) move(*placement->mainWindowX, y());  // its move docks again
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  dockCategoryWindow();
}

// Activated, the main window keeps the category window in front of it.
void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && categoryWindow_ &&
      categoryWindow_->isVisible())
    categoryWindow_->raise();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == linksBox_ && event->type() == QEvent::FocusIn) {
    state_.linksBoxFocused();
    flush();
  }
  return QWidget::eventFilter(watched, event);
}

// Closing is never refused: the category window goes first, then the process ends at once with
// code 0, whatever workers are still running.
void MainWindow::closeEvent(QCloseEvent* event) {
  categoryWindow_->hide();
  state_.hideCategoryWindow();
  event->accept();
  runtime::endProgram(0);
}

}  // namespace luxi::gui
