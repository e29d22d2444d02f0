// Start at sign-in for this user: the XDG autostart file
// $XDG_CONFIG_HOME/autostart/com.quenmoor.tidyloom.desktop (default ~/.config/autostart).
// Only the user's own folder is ever written, never the system-wide one, also as root.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace tidyloom::platform {

// Where the autostart file lives for this user.
std::string autostart_file_path();

// What became of a written autostart file.
enum class AutostartEntry {
    starts_program,  // the desktop loads it and it starts `executable`
    unusable,        // the desktop could not use it; it was removed again
};

// Writes the autostart file whole (or not at all), starting the program at `executable`
// without arguments, then loads it back with the desktop's own loader (GLib's). GLib
// looks the program up before it expands field codes, so a path holding "%" (written
// "%%") is not found, and it refuses a path that is not UTF-8: such an entry would never
// start, so it is removed. The autostart folder is created when missing. An error when
// the file cannot be written, or cannot be removed again.
Result<AutostartEntry> enable_autostart(const std::string& executable);

// Removes the autostart file; a missing file counts as done.
Status disable_autostart();

// True when the file is there, neither hidden nor disabled by hand (`Hidden=true`,
// `X-GNOME-Autostart-enabled=false`), and the desktop loads it as an entry that starts the
// program at `executable` (its `Exec` found as the desktop finds it, links resolved).
Result<bool> autostart_enabled(const std::string& executable);

// The line `Exec=...` for `executable`: the path quoted and escaped per the Desktop Entry
// rules, so that blanks, quotes, backslashes, `$` and `%` survive.
std::string autostart_exec_line(const std::string& executable);

}  // namespace tidyloom::platform
