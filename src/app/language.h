#pragma once
// The command line's own texts (help, progress words, summaries, usage errors) are written once in
// English in the source, each inside Cli::say, and shown in the user's language: Simplified Chinese
// for a locale zh_*, as Qt reads the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), else English.
// Run log lines, the window's messages and the marketplace's texts are not among them: they stay as
// they are. translations/luxi_zh.ts holds the translation; the build compiles it into the program.

#include <QtGlobal>  // QT_TRANSLATE_NOOP("Cli", ...) marks a text said later through a variable

#include <initializer_list>
#include <string>

namespace luxi::app {

struct Cli {
  // `english` in the user's language, UTF-8, with %1, %2, … (up to %9) replaced by `args` in order.
  // Any thread; the translation is loaded on the first call.
  static std::string say(const char* english, std::initializer_list<std::string> args = {});

  // While one lives, say() on its thread speaks Simplified Chinese whatever the locale: the
  // window shows the command line's texts (a check's findings) in Chinese, as all its texts.
  class InChinese {
   public:
    InChinese();
    ~InChinese();
    InChinese(const InChinese&) = delete;
    InChinese& operator=(const InChinese&) = delete;

   private:
    bool before_;
  };
};

}  // namespace luxi::app
