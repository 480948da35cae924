#pragma once
// Where GBK text meets Qt: every text crossing into a widget or out of it goes through these.

#include <QString>

#include <string>
#include <string_view>

#include "text/gbk.h"

namespace luxi::gui {

inline QString fromGbk(std::string_view gbkText) {
  const std::string utf8 = text::utf8FromGbk(gbkText);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string toGbk(const QString& s) { return text::gbk(s.toStdString()); }

// A UTF-8 name or literal of the source code.
inline QString fromUtf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Multi-line edit boxes: the state keeps CR LF line ends, Qt's text edits use LF.
inline QString fromGbkLines(std::string_view gbkText) {
  QString s = fromGbk(gbkText);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

inline std::string toGbkLines(QString s) {
  s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return toGbk(s);
}

}  // namespace luxi::gui
