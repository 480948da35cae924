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

}  // namespace luxi::gui
