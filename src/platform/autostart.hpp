// Start at sign-in for this user: the XDG autostart file
// $XDG_CONFIG_HOME/autostart/com.quenmoor.tidyloom.desktop (default ~/.config/autostart).
// Only the user's own folder is ever written, never the system-wide one, also as root.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace tidyloom::platform {

// Where the autostart file lives for this user.
std::string autostart_file_path();

// Writes the autostart file whole (or not at all), starting the program at `executable`
// without arguments. The autostart folder is created when missing.
Status enable_autostart(const std::string& executable);

// Removes the autostart file; a missing file counts as done.
Status disable_autostart();

// True when the file is there and neither hidden nor disabled by hand (`Hidden=true`,
// `X-GNOME-Autostart-enabled=false`).
Result<bool> autostart_enabled();

// The line `Exec=...` for `executable`: the path quoted and escaped per the Desktop Entry
// rules, so that blanks, quotes, backslashes, `$` and `%` survive.
std::string autostart_exec_line(const std::string& executable);

// The program's own resolved path (/proc/self/exe).
Result<std::string> own_executable();

}  // namespace tidyloom::platform
