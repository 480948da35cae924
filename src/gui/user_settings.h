#pragma once
// The window's own choices that outlive a run, in the user's configuration folder
// (~/.config/luxi/luxi.conf).

#include <QSettings>
#include <QString>

namespace luxi::gui {

inline QSettings userSettings() { return QSettings(QStringLiteral("luxi"), QStringLiteral("luxi")); }

// 只看新宝贝's tick.
inline QString newOnlySetting() { return QStringLiteral("newItemsOnly"); }
// The folder of the file the last export was saved to: where the next save dialog opens.
inline QString exportFolderSetting() { return QStringLiteral("lastExportFolder"); }

// The tab 店铺队列: its shops (one a line), its 只看新宝贝 tick and its output folder.
inline QString queueShopsSetting() { return QStringLiteral("queueShops"); }
inline QString queueNewOnlySetting() { return QStringLiteral("queueNewItemsOnly"); }
inline QString queueFolderSetting() { return QStringLiteral("queueFolder"); }
// The queue's wait between two shops in seconds (10 unless set here; twice that after a busy page).
inline QString queuePauseSetting() { return QStringLiteral("queuePauseSeconds"); }

}  // namespace luxi::gui
