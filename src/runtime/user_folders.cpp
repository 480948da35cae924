#include "runtime/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace luxi::runtime {
namespace fs = std::filesystem;

namespace {

// The account's name and home folder from the user database; empty texts when unknown.
struct Account {
  std::string name, home;
};
Account account() {
  struct passwd entry{};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return {};
  return {found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : ""};
}

}  // namespace

fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return account().home;
}

std::string loginName() {
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return account().name;
}

namespace {

// The value of `XDG_DOCUMENTS_DIR="$HOME/..."` in user-dirs.dirs: a shell-quoted path that is
// absolute or starts with $HOME. Empty when the file does not say, or says the home folder itself
// (the way that file turns a folder off).
fs::path documentsFromUserDirs(const fs::path& file, const fs::path& home) {
  std::ifstream in(file);
  std::string line;
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
  while (std::getline(in, line)) {
    if (line.rfind(kKey, 0) != 0) continue;
    const auto close = line.rfind('"');
    if (close < kKey.size()) return {};
    std::string value;
    for (std::size_t i = kKey.size(); i < close; ++i) {
      if (line[i] == '\\' && i + 1 < close) ++i;
      value += line[i];
    }
    fs::path folder;
    if (value.rfind("$HOME", 0) == 0)
      folder = home / fs::path(value.substr(5)).relative_path();
    else if (!value.empty() && value[0] == '/')
      folder = value;
    if ((folder / "").lexically_normal() == (home / "").lexically_normal()) return {};
    return folder;
  }
  return {};
}

}  // namespace

fs::path documentsFolder() {
  const fs::path home = homeFolder();
  if (home.empty()) return {};
  fs::path config = home / ".config";
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/') config = c;
  if (fs::path folder = documentsFromUserDirs(config / "user-dirs.dirs", home); !folder.empty()) return folder;
  return home / "Documents";
}

fs::path dataFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return fs::path(data) / "luxi";
  const fs::path home = homeFolder();
  if (home.empty()) return {};
  return home / ".local" / "share" / "luxi";
}

}  // namespace luxi::runtime
