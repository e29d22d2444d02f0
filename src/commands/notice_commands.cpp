/*
 * Copies the latest notice out under its lock, and switches from the notice window to the main
 * one, checking that a window exists before acting on it.
 */
#include "commands/notice_commands.hpp"

#include <mutex>

namespace tidyloom {

std::optional<Notice> pill_message(Core& core) {
    const platform::MutexLock lock(core.shell.notice_mutex);
    return core.shell.notice;
}

void hide_pill(App& app) {
    if (app.window_exists("pill")) app.hide_window("pill");
}

void open_from_pill(App& app) {
    hide_pill(app);
    // Without a main window the notice is still hidden, but no event is emitted.
    if (!app.window_exists("main")) return;
    app.show_window("main");
    app.unminimise_window("main");
    app.focus_window("main");
    app.emit("show-activity", "null");
}

}  // namespace tidyloom
