// The tray menu's entries and what choosing one does. The menu itself is built by the
// tray (tray.hpp); this part needs no desktop.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace tidyloom::shell {

inline constexpr std::string_view kTrayId = "tidyloom-tray";

struct TrayEntry {
    std::string id;     // "open", "find", "run", "quit"; empty for the separator
    std::string label;  // in the current language
};

// open, find, run, a separator, quit; labelled in the current language.
std::vector<TrayEntry> tray_menu_entries();

// The tooltip in the current language.
std::string tray_tooltip();

// Acts on a chosen menu item: "open" shows the main window; "find" shows it and sends
// "logbook-find"; "run" calls `run_pass`; "quit" ends the program with 0.
void on_tray_menu_event(App& app, std::string_view id, const std::function<void()>& run_pass);

}  // namespace tidyloom::shell
