// Reading windows off an X display: one-word properties, titles and the top-level window of
// a process. Shared by the shell tests and the end-to-end tests' desk helper.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace tidyloom::testing {

// A 32-bit property of one item (a cardinal or a window id), or none.
std::optional<unsigned long> x_window_property(Display* d, Window w, const char* name, Atom type);

// The window's _NET_WM_NAME, empty when it has none.
std::string x_window_title(Display* d, Window w);

// The shown window of `pid` titled `title`, looked for once.
std::optional<Window> x_find_window(Display* d, pid_t pid, const std::string& title);

}  // namespace tidyloom::testing
