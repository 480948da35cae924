#include "shop/query_presenter.h"

#include "shell/window_state.h"
#include "text/gbk.h"

namespace luxi::shop {
namespace {

namespace control = shell::control;
using shell::windowState;
using text::gbk;

const std::string& stopCaption() {
  static const std::string s = gbk("暂停");
  return s;
}

}  // namespace

const std::string& itemOnlyIdleCaption() {
  static const std::string s = gbk("不分类查");
  return s;
}

const std::string& categoryIdleCaption() {
  static const std::string s = gbk("分类查");
  return s;
}

void showQueryRunning(const QueryRequest& request) {
  shell::WindowState& window = windowState();
  if (request.byCategory) {
    window.setCaption(control::kCategoryQuery, stopCaption());
    window.setVisible(control::kQueryLabel, true);
    window.setTimerPeriod(500);
    window.setEnabled(control::kItemOnlyQuery, false);
  } else {
    // Every item is listed: no category tree to show.
    if (window.categoryWindowVisible()) window.hideCategoryWindow();
    window.setCaption(control::kItemOnlyQuery, stopCaption());
    window.setEnabled(control::kCategoryQuery, false);
  }
  window.setEnabled(control::kDownload, false);
}

void showQueryStopping(const QueryRequest& request) {
  shell::WindowState& window = windowState();
  if (request.byCategory) {
    window.setCaption(control::kCategoryQuery, categoryIdleCaption());
    window.setVisible(control::kQueryLabel, false);
    window.setEnabled(control::kItemOnlyQuery, true);
  } else {
    window.setCaption(control::kItemOnlyQuery, itemOnlyIdleCaption());
    window.setEnabled(control::kCategoryQuery, true);
  }
}

void showIdleControls() {
  shell::WindowState& window = windowState();
  window.setEnabled(control::kCategoryQuery, true);
  window.setEnabled(control::kItemOnlyQuery, true);
  window.setEnabled(control::kDownload, true);
  window.setVisible(control::kQueryLabel, false);
  window.setTimerPeriod(0);
  window.setCaption(control::kCategoryQuery, categoryIdleCaption());
  window.setCaption(control::kItemOnlyQuery, itemOnlyIdleCaption());
}

}  // namespace luxi::shop
