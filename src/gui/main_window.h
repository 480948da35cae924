#pragma once
// The main window "鹭溪V1.1——适用于非商城店铺": it renders the window state and turns the user's
// clicks, typing, focus and tree events into calls on it. It owns no feature: a click runs the
// command the state holds for the control.
//
// State changes arrive from any thread as notices; the window coalesces them and catches up on the
// UI thread at most once per short interval, so rows arriving at full speed from workers keep the
// window smooth.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class QTreeView;

namespace luxi::model {
class WindowState;
}

namespace luxi::gui {

class CategoryWindow;
class ItemListModel;
class QueueTab;
class RunLogModel;
class TabControl;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 743;
  static constexpr int kHeight = 510;

  // Builds the window at its designed position and runs its created steps: the toggle's
  // hidden-side picture, the category window (hidden, docked when shown), the themed look, then
  // `startUpWork` (the start-up worker). Nothing is shown yet.
  explicit MainWindow(model::WindowState& state, std::function<void()> startUpWork = {});
  ~MainWindow() override;

  CategoryWindow* categoryWindow() const { return categoryWindow_.get(); }
  // Docks the category window beside this window's left edge (nothing while it is hidden).
  void dockCategoryWindow();
  // Catches up with the state now instead of at the next interval.
  void flush();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Notices;

  void buildFirstTab(QWidget* page);
  void buildSecondTab(QWidget* page);
  // Whether the running queue of shops holds the control `name` disabled.
  bool heldByQueue(std::string_view name) const;
  template <typename W>
  W* add(QWidget* parent, std::string_view name, QRect rect);
  template <typename W>
  W* addOnTab(QWidget* page, std::string_view name, QRect rect);
  void connectButton(QWidget* button, std::string_view name);
  // Adds a button to the column of entry points right of 按钮下载; the column shares its height out.
  void addEntryButton(std::string_view name);
  void scheduleFlush();
  void syncItemList();
  void syncRunLog();
  void syncControls();
  void itemSelectionChangedByUser();

  model::WindowState& state_;
  std::shared_ptr<Notices> notices_;
  QTimer* flushTimer_;
  QTimer* queryTimer_;
  TabControl* tabs_;
  QToolButton* sideToggle_;
  QCheckBox* newOnly_;
  QTreeView* itemView_;
  QTreeView* logView_;
  QLineEdit* shopNameBox_;
  QPlainTextEdit* linksBox_;
  QWidget* entryRow_;
  ItemListModel* itemModel_;
  RunLogModel* logModel_;
  QueueTab* queueTab_ = nullptr;
  std::unique_ptr<CategoryWindow> categoryWindow_;
  std::map<std::string, QWidget*, std::less<>> controls_;

  std::uint64_t shownControls_ = ~std::uint64_t{0};
  std::uint64_t shownDockRequests_ = 0;
  std::uint64_t shownItemSelection_ = 0;
  std::uint64_t pushedItemSelection_ = 0;
  std::uint64_t shownItemScroll_ = 0;
  std::uint64_t shownLogScroll_ = 0;
  std::string shownTogglePicture_;
  bool applyingState_ = false;
};

}  // namespace luxi::gui
