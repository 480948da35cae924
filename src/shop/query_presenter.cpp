#include "shop/query_presenter.h"

#include "model/status_line.h"
#include "model/window_state.h"
#include "text/gbk.h"

namespace luxi::shop {
namespace {

namespace control = model::control;
using model::windowState;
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
  model::WindowState& window = windowState();
  model::clearStatusLine();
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

void showQueryProgress(const Crawl::Counts& counts, int itemsFound) {
  windowState().setCaption(control::kStatusLabel,
                           gbk("正在读取：第" + std::to_string(counts.read) + "/" + std::to_string(counts.planned) +
                               "页，已找到" + std::to_string(itemsFound) + "个宝贝"));
}

void showQueryRead(const Crawl::Counts& counts, int itemsListed) {
  windowState().setCaption(control::kStatusLabel,
                           gbk("已读取" + std::to_string(counts.read) + "/" + std::to_string(counts.planned) +
                               "页，共" + std::to_string(itemsListed) + "个宝贝"));
}

std::string newItemsText(int total, int fresh) {
  if (total <= 0) return {};
  if (fresh <= 0) return gbk("没有新宝贝（共" + std::to_string(total) + "个宝贝都已导出过）");
  return gbk("共" + std::to_string(total) + "个宝贝，其中" + std::to_string(fresh) + "个是新宝贝");
}

void showNewItems(int total, int fresh) {
  if (const std::string told = newItemsText(total, fresh); !told.empty())
    windowState().setCaption(control::kStatusLabel, told);
}

void showQueryStopping(const QueryRequest& request) {
  model::WindowState& window = windowState();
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
  model::WindowState& window = windowState();
  window.setEnabled(control::kCategoryQuery, true);
  window.setEnabled(control::kItemOnlyQuery, true);
  window.setEnabled(control::kDownload, true);
  window.setVisible(control::kQueryLabel, false);
  window.setTimerPeriod(0);
  window.setCaption(control::kCategoryQuery, categoryIdleCaption());
  window.setCaption(control::kItemOnlyQuery, itemOnlyIdleCaption());
}

}  // namespace luxi::shop
