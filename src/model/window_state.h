#pragma once
// The window state: everything the features read and change in the two windows (the item list,
// the run log, the category tree, captions, enabled and visible flags, pictures, the timer period),
// as plain objects that any thread may change, each change one atomic step under the object's own
// short lock. The Qt window only renders this state and turns clicks into calls; headless, the
// command line and the tests use it without any widget.
//
// Keys are the control names of control_names.h; captions and texts are GBK. An edit box's caption
// is its text.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "model/category_tree.h"
#include "model/control_names.h"
#include "model/item_list.h"
#include "model/run_log.h"
#include "runtime/dialogs.h"
#include "runtime/seam.h"
#include "runtime/ui_thread.h"

namespace luxi::model {

struct ControlState {
  std::string caption;
  bool enabled = true;
  bool visible = true;
  std::string picture;  // a picture button's image file bytes
  bool checked = false;  // a check box's tick
};

class WindowState {
 public:
  // The parts of the state a change touched, as told to the change listener.
  enum Area : unsigned { kItemListArea = 1u, kRunLogArea = 2u, kTreeArea = 4u, kControlsArea = 8u };

  // The state of freshly created windows: the designed captions, the category window hidden with
  // the hidden-side picture on its toggle, the query label hidden, the timer stopped, and the
  // window's own commands (toggle, the four item-list and the two log commands) registered.
  WindowState();
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  ItemList& itemList() { return itemList_; }
  RunLog& runLog() { return runLog_; }
  CategoryTree& categoryTree() { return categoryTree_; }

  // An unknown control has an empty caption and is enabled and visible.
  std::string caption(std::string_view control) const;
  void setCaption(std::string_view control, std::string gbkText);
  bool isEnabled(std::string_view control) const;
  void setEnabled(std::string_view control, bool enabled);
  bool isVisible(std::string_view control) const;
  // Showing or hiding the category window also sets the toggle button's picture to the shown-side
  // or hidden-side picture, in the same step.
  void setVisible(std::string_view control, bool visible);
  bool isChecked(std::string_view control) const;
  void setChecked(std::string_view control, bool checked);
  std::string picture(std::string_view control) const;
  void setPicture(std::string_view control, std::string bytes);
  // The period of the timer 时钟正在查询 in milliseconds; 0 stops it.
  int timerPeriod() const;
  void setTimerPeriod(int ms);

  // Commands: the handler of a control's click. The window's buttons and the command line call
  // click(), which runs the handler on the caller's thread, without any lock held, when the control
  // is enabled; it returns whether a handler ran.
  void setCommand(std::string_view control, std::function<void()> handler);
  bool click(std::string_view control);

  // The toggle button's click: shows and docks the category window when the button shows the
  // hidden-side picture (byte for byte), hides the window otherwise.
  void toggleCategoryWindow();
  // Shows the category window and docks it beside the main window.
  void showCategoryWindow();
  void hideCategoryWindow();
  bool categoryWindowVisible() const;
  // Asks the window to dock the category window (nothing happens while it is hidden).
  void dockCategoryWindow();

  // Sets the links box's starting text, which is also the hint that its first focus clears.
  void setLinksBoxHint(std::string gbkHint);
  // The links box got the input focus: empties it while it still holds exactly the hint.
  void linksBoxFocused();

  // One tick of 时钟正在查询: the query label gets one more dot, or after six dots starts again.
  void animateQueryLabel();

  // --- for the window
  struct ControlsView {
    std::uint64_t version = 0;  // raised by every change below
    std::map<std::string, ControlState, std::less<>> controls;
    int timerPeriod = 0;
    std::uint64_t dockRequests = 0;  // raised by each dock request
  };
  ControlsView controlsView() const;
  std::uint64_t controlsVersion() const;
  // The listener hears of every change, on the changing thread, after the change, with no lock of
  // the state held; it must be quick and must not wait for the UI thread. Empty removes it.
  void setChangeListener(std::function<void(unsigned areas)> listener);

 private:
  void notify(unsigned areas) const;
  // The count label 标签共搜索到 reads "共:N条", N the item list's row count.
  void showRowCount();
  template <typename T>
  T readControl(std::string_view control, T ControlState::*field) const;
  // Runs `change` on the control's state under the lock; notifies when it returns true.
  template <typename Change>
  void changeControl(std::string_view control, Change change);
  template <typename Decide>
  void setCategoryWindowVisible(Decide visibleFor, bool dockWhenShown);

  runtime::Seam<std::function<void(unsigned)>> listener_;
  ItemList itemList_;
  RunLog runLog_;
  CategoryTree categoryTree_;

  mutable std::mutex mutex_;  // guards the members below
  std::map<std::string, ControlState, std::less<>> controls_;
  int timerPeriod_ = 0;
  std::uint64_t dockRequests_ = 0;
  std::uint64_t version_ = 0;
  std::string linksHint_;

  std::mutex countMutex_;  // makes reading the row count and writing the label one step

  mutable std::mutex commandsMutex_;
  std::map<std::string, std::function<void()>, std::less<>> commands_;
};

// The program's window state; created on first use and never destroyed (workers may use it while
// the process ends).
WindowState& windowState();

// The links box hint (GBK): three lines joined by CR LF, the last a sample item-page address on
// `itemPageHost`.
std::string linksBoxHint(std::string_view itemPageHost);

// The CSV file of the export that started last (a file system path); empty before the first.
// The export sets it at its start; the save-log command writes beside it.
void setLastExportFile(std::string csvPath);
std::string lastExportFile();

// Where the save-log command writes: beside the CSV file of the last export that started, else
// the user's documents folder.
std::filesystem::path logFolder();
// The save-log command: writes the log as a new file in logFolder() and tells the user its path.
void saveLogCommand(const RunLog& log);

}  // namespace luxi::model
