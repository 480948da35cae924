#pragma once
// The folders of the desktop user the program runs for, found as a desktop finds them (XDG).

#include <filesystem>
#include <string>

namespace luxi::runtime {

// $HOME, else the account's home folder; empty when neither is known.
std::filesystem::path homeFolder();
// $USER, else the account's name; empty when neither is known.
std::string loginName();

// The user's documents folder: XDG_DOCUMENTS_DIR in $XDG_CONFIG_HOME/user-dirs.dirs (or
// ~/.config/user-dirs.dirs), else ~/Documents, as the desktop's file manager shows it. It may not
// exist yet. Empty when no home folder is known.
std::filesystem::path documentsFolder();

// The program's own data folder, where the cookie store and the shop history live unless told
// otherwise: $XDG_DATA_HOME/luxi when XDG_DATA_HOME is an absolute path, else ~/.local/share/luxi.
// It may not exist yet. Empty when no home folder is known.
std::filesystem::path dataFolder();

}  // namespace luxi::runtime
