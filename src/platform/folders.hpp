// Where the user's folders and the program's data live.
#pragma once

#include <optional>
#include <string>

#include "platform/result.hpp"

namespace tidyloom::platform {

// The user's folders. Paths need not exist.
struct KnownFolders {
    std::string home;
    std::string desktop;
    std::string downloads;
    std::string documents;
    std::string pictures;
};

// With TIDYLOOM_HOME set (an empty value counts): that folder and its subfolders
// "Desktop", "Downloads", "Documents", "Pictures". Otherwise $HOME (else the password
// database, else "."), and the XDG user-dirs file for the other four, each falling back
// to the home subfolder of that name.
KnownFolders known_folders();

// TIDYLOOM_DATA_DIR when set (used unchanged, even when empty), else
// $XDG_DATA_HOME/com.quenmoor.tidyloom (default ~/.local/share/...). An error saying why
// when no home folder can be found.
Result<std::string> data_folder();

// $XDG_CONFIG_HOME, else ~/.config; under TIDYLOOM_HOME when that is set.
std::string config_home();

// The current value of an environment variable, if set.
std::optional<std::string> env_value(const char* name);

}  // namespace tidyloom::platform
