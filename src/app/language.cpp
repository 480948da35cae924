#include "app/language.h"

#include <QLocale>
#include <QString>
#include <QTranslator>

#include <cstddef>
#include <vector>

namespace luxi::app {
namespace {

// Loaded once and kept to the end of the process: workers may still print as it ends.
const QTranslator& translator() {
  static const QTranslator* loaded = [] {
    auto* t = new QTranslator;
    // luxi_zh.qm serves every zh_* locale; any other locale finds no file and keeps the English.
    (void)t->load(QLocale::system(), QStringLiteral("luxi"), QStringLiteral("_"), QStringLiteral(":/i18n"));
    return t;
  }();
  return *loaded;
}

const QTranslator& chineseTranslator() {
  static const QTranslator* loaded = [] {
    auto* t = new QTranslator;
    (void)t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("luxi"), QStringLiteral("_"),
                  QStringLiteral(":/i18n"));
    return t;
  }();
  return *loaded;
}

thread_local bool inChinese = false;

}  // namespace

Cli::InChinese::InChinese() : before_(inChinese) { inChinese = true; }
Cli::InChinese::~InChinese() { inChinese = before_; }

std::string Cli::say(const char* english, std::initializer_list<std::string> args) {
  const QString translated = (inChinese ? chineseTranslator() : translator()).translate("Cli", english);
  const std::string text = translated.isEmpty() ? std::string(english) : translated.toStdString();
  // One pass, so that an argument holding "%2" (a file name) is never read as a place.
  const std::vector<std::string> values(args);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t n = i + 1 < text.size() ? static_cast<std::size_t>(text[i + 1] - '0') : 0;
    if (text[i] == '%' && n >= 1 && n <= 9 && n <= values.size()) {
      out += values[n - 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace luxi::app
