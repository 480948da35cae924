/*
 * Keeps each control's caption, flags and picture in one map guarded by mutex_; each setter is a
 * locked read-modify-write that raises version_ and then, with the lock released, tells the change
 * listener which area changed. The constructor wires the item list, run log and category tree to
 * that listener, seeds the designed captions and registers the window's own click commands, which
 * click() later runs outside any lock. The category window's visibility and its toggle picture
 * always change together in one locked step. The free functions below keep the last export's CSV
 * path and choose the folder the save-log command writes into.
 */
#include "model/window_state.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "model/toggle_pictures.h"
#include "runtime/user_folders.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::model {

using text::gbk;

// Each item-list change first notifies kItemListArea, then rewrites the count label; showRowCount
// goes through setCaption, so kControlsArea is notified only when the count text actually changed.
WindowState::WindowState()
    : itemList_([this] {
        notify(kItemListArea);
        showRowCount();
      }),
      runLog_([this] { notify(kRunLogArea); }),
      categoryTree_([this] { notify(kTreeArea); }) {
  using namespace control;
  struct Initial {
    std::string_view name;
    const char* caption;  // UTF-8
  };
  // Captions are stored as GBK. Later code reaches some of these keys with find(...)->second and
  // no end() check (the category window, the toggle and the links box), so each name used that way
  // must stay in this list.
  for (const Initial& c : std::initializer_list<Initial>{
           {kMainWindow, "鹭溪V1.1——适用于非商城店铺"},
           {kCategoryWindow, ""},
           {kTabs, ""},
           {kQueryTimer, ""},
           {kSideToggle, ""},
           {kItemList, ""},
           {kQueryLabel, "正在查询"},
           {kCountLabel, "共:0条"},
           {kNewOnly, "只看新宝贝"},
           {kSelectAll, "全选"},
           {kInvertSelection, "反选"},
           {kRemoveSelected, "移除选中"},
           {kRemoveAll, "移除所有"},
           {kStatusLabel, "提示："},
           {kSearchGroup, "搜索宝贝"},
           {kShopNameLabel, "店铺名(非商城)："},
           {kShopNameBox, ""},
           {kItemOnlyQuery, "不分类查"},
           {kCategoryQuery, "分类查"},
           {kAddLinks, "添加链接"},
           {kLinksBox, ""},
           {kDownload, "下载这些宝贝为CSV文件"},
           {kCheckCsv, "检查CSV…"},
           {kFileDialog, ""},
           {kRunLog, ""},
           {kSaveLog, "保存日志"},
           {kClearLog, "清除日志"},
           {kTreeMargin, ""},
           {kCategoryTree, ""},
       })
    controls_[std::string(c.name)].caption = gbk(c.caption);
  // These three start hidden; every other control keeps the default visible = true.
  for (std::string_view hidden : {kCategoryWindow, kQueryLabel, kFileDialog})
    controls_.find(hidden)->second.visible = false;
  controls_.find(kSideToggle)->second.picture = hiddenSidePicture();

  // Registered here so that click() works from the first use, before any window exists.
  setCommand(kSideToggle, [this] { toggleCategoryWindow(); });
  setCommand(kSelectAll, [this] { itemList_.selectAll(); });
  setCommand(kInvertSelection, [this] { itemList_.invertSelection(); });
  setCommand(kRemoveSelected, [this] { itemList_.removeSelected(); });
  setCommand(kRemoveAll, [this] { itemList_.removeAll(); });
  setCommand(kClearLog, [this] { runLog_.clear(); });
  setCommand(kSaveLog, [this] { saveLogCommand(runLog_); });
}

// Every change of the item list ends here, whoever made it (a query's rows, the filter, 移除选中,
// 移除所有, link adding), so the count label never shows an earlier count. The count is read
// after the change and written under countMutex_: of two changes racing, the later write reads the
// later count.
void WindowState::showRowCount() {
  // The two GBK pieces are converted once; function-local statics are initialised once even when
  // several threads arrive together.
  static const std::string kBefore = gbk("共:"), kAfter = gbk("条");
  std::lock_guard lock(countMutex_);
  setCaption(control::kCountLabel, kBefore + std::to_string(itemList_.rowCount()) + kAfter);
}

void WindowState::notify(unsigned areas) const {
  // notify is called only once mutex_ is released, so a listener may read the state back without
  // deadlocking.
  if (auto listener = listener_.get()) (*listener)(areas);
}

void WindowState::setChangeListener(std::function<void(unsigned)> listener) {
  listener_.set(std::move(listener));
}

template <typename Change>
void WindowState::changeControl(std::string_view control, Change change) {
  {
    std::lock_guard lock(mutex_);
    auto it = controls_.find(control);
    // Setting an unknown control creates its entry, which then appears in controlsView().
    if (it == controls_.end()) it = controls_.try_emplace(std::string(control)).first;
    // A change that alters nothing leaves version_ alone and notifies no one; an entry created
    // just above is still kept.
    if (!change(it->second)) return;
    ++version_;
  }
  notify(kControlsArea);
}

// An unknown control reads like a default ControlState: empty caption, enabled and visible.
template <typename T>
T WindowState::readControl(std::string_view control, T ControlState::*field) const {
  std::lock_guard lock(mutex_);
  const auto it = controls_.find(control);
  // A missing control reads from a default-constructed ControlState, so the map is never changed
  // by a read.
  return it == controls_.end() ? ControlState{}.*field : it->second.*field;
}

std::string WindowState::caption(std::string_view control) const {
  return readControl(control, &ControlState::caption);
}

void WindowState::setCaption(std::string_view control, std::string gbkText) {
  changeControl(control, [&](ControlState& c) {
    if (c.caption == gbkText) return false;
    c.caption = std::move(gbkText);
    return true;
  });
}

bool WindowState::isEnabled(std::string_view control) const {
  return readControl(control, &ControlState::enabled);
}

void WindowState::setEnabled(std::string_view control, bool enabled) {
  // std::exchange returns the old value, so the lambda reports a change only when it differs: with
  // enabled true, setting false returns true and notifies, while setting true again returns false.
  changeControl(control, [&](ControlState& c) { return std::exchange(c.enabled, enabled) != enabled; });
}

bool WindowState::isChecked(std::string_view control) const {
  return readControl(control, &ControlState::checked);
}

void WindowState::setChecked(std::string_view control, bool checked) {
  changeControl(control, [&](ControlState& c) { return std::exchange(c.checked, checked) != checked; });
}

bool WindowState::isVisible(std::string_view control) const {
  return readControl(control, &ControlState::visible);
}

void WindowState::setVisible(std::string_view control, bool visible) {
  // The category window goes through setCategoryWindowVisible so that its toggle picture changes
  // with it; dockWhenShown is false, so setVisible never asks for a dock.
  if (control == control::kCategoryWindow) {
    setCategoryWindowVisible([visible](const std::string&) { return visible; }, false);
    return;
  }
  changeControl(control, [&](ControlState& c) { return std::exchange(c.visible, visible) != visible; });
}

std::string WindowState::picture(std::string_view control) const {
  return readControl(control, &ControlState::picture);
}

void WindowState::setPicture(std::string_view control, std::string bytes) {
  changeControl(control, [&](ControlState& c) {
    // Pictures are compared byte for byte, so setting the same image again causes no notification.
    if (text::sameBytes(c.picture, bytes)) return false;
    c.picture = std::move(bytes);
    return true;
  });
}

int WindowState::timerPeriod() const {
  std::lock_guard lock(mutex_);
  return timerPeriod_;
}

void WindowState::setTimerPeriod(int ms) {
  // Negative periods clamp to 0, which stops the timer: -5 is stored as 0.
  ms = std::max(ms, 0);
  {
    std::lock_guard lock(mutex_);
    if (timerPeriod_ == ms) return;
    timerPeriod_ = ms;
    ++version_;
  }
  notify(kControlsArea);
}

void WindowState::setCommand(std::string_view control, std::function<void()> handler) {
  std::lock_guard lock(commandsMutex_);
  commands_.insert_or_assign(std::string(control), std::move(handler));
}

bool WindowState::click(std::string_view control) {
  // A disabled control returns false before any handler lookup; an unknown control reads as
  // enabled and so goes on to the lookup.
  if (!isEnabled(control)) return false;
  std::function<void()> handler;
  {
    std::lock_guard lock(commandsMutex_);
    const auto it = commands_.find(control);
    if (it == commands_.end() || !it->second) return false;
    // The handler is copied so it runs after commandsMutex_ is released; it may therefore call
    // setCommand or click itself without deadlocking.
    handler = it->second;
  }
  handler();
  return true;
}

// The category window's visibility and the toggle picture change in one step: the window's shown
// and hidden events set the picture, so the picture always tells the window's state.
// `visibleFor` gets the toggle button's current picture and decides whether the window is visible.
template <typename Decide>
void WindowState::setCategoryWindowVisible(Decide visibleFor, bool dockWhenShown) {
  {
    std::lock_guard lock(mutex_);
    ControlState& window = controls_.find(control::kCategoryWindow)->second;
    ControlState& toggle = controls_.find(control::kSideToggle)->second;
    // visibleFor runs while mutex_ is held, so it must not call back into this object.
    const bool visible = visibleFor(toggle.picture);
    const bool dock = visible && dockWhenShown;
    // A dock request on an already visible window still passes this check, so the version and
    // dockRequests_ rise and the window is docked again.
    if (window.visible == visible && !dock) return;
    window.visible = visible;
    toggle.picture = visible ? shownSidePicture() : hiddenSidePicture();
    if (dock) ++dockRequests_;
    ++version_;
  }
  notify(kControlsArea);
}

void WindowState::toggleCategoryWindow() {
  // The toggle decides from the picture: the hidden-side picture means the window is hidden now,
  // so the click shows and docks it; any other bytes hide it.
  setCategoryWindowVisible(
      [](const std::string& picture) { return text::sameBytes(picture, hiddenSidePicture()); }, true);
}

void WindowState::showCategoryWindow() {
  setCategoryWindowVisible([](const std::string&) { return true; }, true);
}

void WindowState::hideCategoryWindow() {
  setCategoryWindowVisible([](const std::string&) { return false; }, false);
}

bool WindowState::categoryWindowVisible() const { return isVisible(control::kCategoryWindow); }

void WindowState::dockCategoryWindow() {
  {
    std::lock_guard lock(mutex_);
    // A counter rather than a flag: the window can compare it with the last value it saw and act
    // once for each request.
    ++dockRequests_;
    ++version_;
  }
  notify(kControlsArea);
}

void WindowState::setLinksBoxHint(std::string gbkHint) {
  {
    std::lock_guard lock(mutex_);
    // The hint is kept apart from the caption so linksBoxFocused can tell whether the box still
    // holds it; the version rises even when the text is unchanged.
    linksHint_ = gbkHint;
    controls_.find(control::kLinksBox)->second.caption = std::move(gbkHint);
    ++version_;
  }
  notify(kControlsArea);
}

void WindowState::linksBoxFocused() {
  {
    std::lock_guard lock(mutex_);
    ControlState& box = controls_.find(control::kLinksBox)->second;
    // Only text equal to the hint is cleared; once the user has typed, or after the first clear,
    // later focuses leave the box as it is.
    if (box.caption.empty() || !text::sameBytes(box.caption, linksHint_)) return;
    box.caption.clear();
    ++version_;
  }
  notify(kControlsArea);
}

void WindowState::animateQueryLabel() {
  static const std::string kIdle = gbk("正在查询");
  changeControl(control::kQueryLabel, [](ControlState& label) {
    // The dots are ASCII, so they match in the GBK caption: "正在查询" gains one dot per tick up to
    // "正在查询......", and the tick after that returns to "正在查询".
    if (text::right(label.caption, 6) == "......")
      label.caption = kIdle;
    else
      label.caption += '.';
    // Every tick counts as a change, so each one raises the version and notifies.
    return true;
  });
}

WindowState::ControlsView WindowState::controlsView() const {
  std::lock_guard lock(mutex_);
  // The whole map is copied under the lock, so the window renders one consistent state; the
  // version lets it skip renders that would show nothing new.
  return {version_, controls_, timerPeriod_, dockRequests_};
}

std::uint64_t WindowState::controlsVersion() const {
  std::lock_guard lock(mutex_);
  return version_;
}

WindowState& windowState() {
  static auto* state = new WindowState;
  return *state;
}

std::string linksBoxHint(std::string_view itemPageHost) {
  // Only the Chinese parts are converted to GBK; the CR LF separators and the ASCII address are
  // the same bytes in both encodings.
  return gbk("请在此输入宝贝链接(即浏览器栏的地址)") + "\r\n" + gbk("每行一个。例如：") + "\r\n" +
         "http://" + std::string(itemPageHost) + "/item.htm?id=11111111111";
}

namespace {
std::mutex lastExportMutex;
std::string& lastExport() {
  static auto* path = new std::string;  // workers may use it while the process ends
  return *path;
}
}  // namespace

void setLastExportFile(std::string csvPath) {
  std::lock_guard lock(lastExportMutex);
  lastExport() = std::move(csvPath);
}

std::string lastExportFile() {
  std::lock_guard lock(lastExportMutex);
  return lastExport();
}

std::filesystem::path logFolder() {
  namespace fs = std::filesystem;
  std::error_code error;
  // An empty path skips straight to the documents folder; the error_code overloads keep absolute
  // and is_directory from throwing, and a folder that no longer exists is passed over.
  if (const std::string csv = lastExportFile(); !csv.empty()) {
    const fs::path folder = fs::absolute(csv, error).parent_path();
    if (!error && fs::is_directory(folder, error)) return folder;
  }
  if (fs::path documents = runtime::documentsFolder(); !documents.empty()) return documents;
  // With no documents folder either, the current directory is used; on failure the error_code
  // overload returns an empty path.
  return fs::current_path(error);
}

void saveLogCommand(const RunLog& log) {
  const std::filesystem::path folder = logFolder();
  const SavedLog saved = saveLogAsNew(log, folder);
  switch (saved.outcome) {
    // Nothing to save ends silently, with no message.
    case SaveOutcome::NothingToSave:
      return;
    case SaveOutcome::Saved:
      // The whole message, the path included, goes through gbk() before it is shown.
      runtime::showMessage(gbk("日志已保存为\"" + saved.file.string() + "\""));
      return;
    case SaveOutcome::Failed:
      runtime::showMessage(gbk("日志未能保存到\"" + folder.string() + "\"：这个文件夹无法写入。"));
      return;
  }
}

}  // namespace luxi::model
