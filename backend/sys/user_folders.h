#pragma once
// The user's folders, after the XDG base-directory and user-dirs conventions.
// Each result is an absolute path without a trailing separator, or empty when it
// cannot be found. Nothing is created here.

#include <string>
#include <string_view>

namespace sys {

// $HOME, else the password database's home of the current user.
std::string HomeFolder();

// XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else
// $HOME/Documents. Empty only when there is no home folder.
std::string DocumentsFolder();

// $XDG_DATA_HOME, else ~/.local/share.
std::string DataFolder();

// $XDG_CACHE_HOME, else ~/.cache.
std::string CacheFolder();

// $XDG_RUNTIME_DIR when it is an absolute path; empty otherwise.
std::string RuntimeFolder();

// The XDG_DOCUMENTS_DIR value of a user-dirs.dirs text, with "$HOME" expanded to
// `home`; empty when the text does not set it to "$HOME/..." or an absolute path.
std::string ParseDocumentsDir(std::string_view user_dirs_text, std::string_view home);

}  // namespace sys
