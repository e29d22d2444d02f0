/*
 * Turns the current language into the tray's texts afresh on each call, and routes a chosen
 * entry's id to its action.
 */
#include "shell/tray_menu.hpp"

#include "i18n/catalogue.hpp"
#include "shell/close_behaviour.hpp"

namespace tidyloom::shell {

std::vector<TrayEntry> tray_menu_entries() {
    // Read once, so all labels share one language.
    const std::string lang = current_language();
    return {
        {"open", translate(lang, "tray.open")},
        {"find", translate(lang, "tray.find")},
        {"run", translate(lang, "tray.run")},
        {"", ""},
        {"quit", translate(lang, "tray.quit")},
    };
}

std::string tray_tooltip() { return translate(current_language(), "tray.tooltip"); }

void on_tray_menu_event(App& app, std::string_view id, const std::function<void()>& run_pass) {
    // An unknown id, or the separator's empty one, matches no branch and does nothing.
    if (id == "open") {
        show_main_window(app);
    } else if (id == "find") {
        show_main_window(app);
        // Checked after showing: without a "main" window nothing is sent.
        if (app.window_exists("main")) app.emit("logbook-find", "null");
    } else if (id == "run") {
        // Calling an empty std::function would throw.
        if (run_pass) run_pass();
    } else if (id == "quit") {
        app.exit(0);
    }
}

}  // namespace tidyloom::shell
