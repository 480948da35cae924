#pragma once
// The names of the windows and controls: the keys of the window state (captions, enabled and
// visible flags, commands) and the objectName of every widget. Written once here so that no
// feature mistypes one.

#include <string_view>

namespace luxi::model::control {

// Windows.
inline constexpr std::string_view kMainWindow = "主窗口";
inline constexpr std::string_view kCategoryWindow = "类别窗口";

// Main window.
inline constexpr std::string_view kTabs = "选择夹1";
inline constexpr std::string_view kQueryTimer = "时钟正在查询";

// First tab.
inline constexpr std::string_view kSideToggle = "超级按钮左右";
inline constexpr std::string_view kItemList = "超级列表框宝贝";
inline constexpr std::string_view kQueryLabel = "标签正在查询";
inline constexpr std::string_view kCountLabel = "标签共搜索到";
// Lists only the items never exported before (the shop history); between the count label and 全选.
inline constexpr std::string_view kNewOnly = "选择框只看新宝贝";
inline constexpr std::string_view kSelectAll = "按钮全选";
inline constexpr std::string_view kInvertSelection = "按钮5";
inline constexpr std::string_view kRemoveSelected = "按钮移除选中";
inline constexpr std::string_view kRemoveAll = "按钮移除所有";
inline constexpr std::string_view kStatusLabel = "标签提示信息";
inline constexpr std::string_view kSearchGroup = "分组框2";

// Inside the group box "搜索宝贝".
inline constexpr std::string_view kShopNameLabel = "标签接收总类";
inline constexpr std::string_view kShopNameBox = "编辑框店铺名";
inline constexpr std::string_view kItemOnlyQuery = "按钮不分类查";
inline constexpr std::string_view kCategoryQuery = "按钮分类查";
inline constexpr std::string_view kAddLinks = "按钮添加链接";
inline constexpr std::string_view kLinksBox = "编辑框宝贝链接";
inline constexpr std::string_view kDownload = "按钮下载";
// The row of small buttons right of 按钮下载: the entry points beside the export.
inline constexpr std::string_view kCheckCsv = "按钮检查CSV";
inline constexpr std::string_view kFileDialog = "通用对话框";

// Second tab.
inline constexpr std::string_view kRunLog = "超级列表框运行日志";
inline constexpr std::string_view kSaveLog = "按钮保存日志";
inline constexpr std::string_view kClearLog = "按钮清除日志";

// Third tab 店铺队列: a queue of shops, each exported into a dated file of its own.
inline constexpr std::string_view kQueueShopsLabel = "标签店铺队列";
inline constexpr std::string_view kQueueShops = "编辑框店铺队列";
inline constexpr std::string_view kQueueNewOnly = "选择框队列只看新";
inline constexpr std::string_view kQueueFolderLabel = "标签队列目录";
inline constexpr std::string_view kQueueFolder = "编辑框队列目录";
inline constexpr std::string_view kQueueChooseFolder = "按钮队列目录";
inline constexpr std::string_view kQueueStart = "按钮队列开始";
inline constexpr std::string_view kQueueRows = "超级列表框店铺队列";

// Category window.
inline constexpr std::string_view kTreeMargin = "标签1";
inline constexpr std::string_view kCategoryTree = "树型框类别";

}  // namespace luxi::model::control
