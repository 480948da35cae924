#pragma once
// The command line's output in the terminal's own encoding: everything the program writes to
// standard output and standard error is UTF-8 inside, and is turned into GB18030 (which holds GBK
// and GB2312) when the locale's codeset is one of those three; any other codeset, C and POSIX
// included, gets UTF-8 as it is. Files the commands write (--out, --log) keep their own encodings.

#include <string>

namespace luxi::app {

// The codeset of the user's locale as the environment names it (LC_ALL, else LC_CTYPE, else LANG),
// or as the installed locale says when the name carries none; "" when unknown.
std::string localeCodeset();
// Whether text for a locale of `codeset` is written in GB18030: GBK, GB2312, GB18030 and EUC-CN,
// in any case and spelling.
bool isChineseCodeset(const std::string& codeset);

// Before anything is written: when the locale asks for it, standard output and standard error
// (stdio and the C++ streams) convert what passes through them from UTF-8 to GB18030.
void useLocaleEncoding();

// Under such a locale the names typed on the command line arrive in GB18030 too: the values of
// --shop and --category, and of --links unless it names a file (@FILE), are made UTF-8 in place, as
// the commands read them. File names are left as the file system has them.
void readArgumentsInLocaleEncoding(int argc, char** argv);

}  // namespace luxi::app
