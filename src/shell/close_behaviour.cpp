/*
 * Decides what a close request of the main window leads to and carries it out. close_outcome is
 * the pure decision, and on_main_close_request feeds it the settings and acts on the App.
 */
#include "shell/close_behaviour.hpp"

#include "commands/desktop_commands.hpp"

namespace tidyloom::shell {

CloseOutcome close_outcome(bool core_registered, bool close_prompted, bool close_to_tray,
                           bool page_answers) {
    // Tested first: without the shared state the two settings are only placeholders.
    if (!core_registered) return CloseOutcome::close;
    if (!close_prompted) return page_answers ? CloseOutcome::ask : CloseOutcome::hide;
    return close_to_tray ? CloseOutcome::hide : CloseOutcome::quit;
}

bool on_main_close_request(Core* core, App& app, bool page_answers) {
    bool prompted = false;
    bool to_tray = false;
    if (core != nullptr) {
        // Held for the two reads only, so the window calls and the event below run without the
        // lock.
        platform::MutexLock lock(core->config_mutex);
        prompted = core->config.settings.close_prompted;
        to_tray = core->config.settings.close_to_tray;
    }
    switch (close_outcome(core != nullptr, prompted, to_tray, page_answers)) {
        case CloseOutcome::close:
            return false;
        case CloseOutcome::ask:
            app.emit("close-requested", "null");
            return true;
        case CloseOutcome::hide:
            hide_main_window(app);
            return true;
        case CloseOutcome::quit:
            // The window goes at once; the end itself waits for a pass at work to log.
            app.hide_window("main");
            app.exit(0);
            return true;
    }
    return false;
}

void on_tray_host_change(App& app, bool present) {
    // The answer is optional, and an empty one does not equal false: a window that is missing or
    // whose state is unknown is left alone.
    if (!present && app.is_window_visible("main") == false) app.minimise_window("main");
    app.emit("tray-host", present ? "true" : "false");
}

void show_main_window(App& app) {
    if (!app.window_exists("main")) return;
    app.show_window("main");
    app.unminimise_window("main");
    app.focus_window("main");
}

}  // namespace tidyloom::shell
