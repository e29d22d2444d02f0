#include "commands/desktop_commands.hpp"

#include "engine/staging.hpp"

namespace tidyloom {

void hide_main_window(App& app) {
    if (!app.window_exists("main")) return;
    if (app.has_tray_host()) {
        app.hide_window("main");
    } else {
        app.minimise_window("main");
    }
}

void quit_app(App& app) { app.exit(0); }

Status reveal_logged_file(App& app, const Core& core, std::string_view path) {
    Result<std::string> target = reveal_entry(core, path);
    if (!target) return target.error();
    return app.reveal_file(*target);
}

std::optional<std::string> review_page() {
    // Only a packaged store build has a review page; a Linux build never has package
    // identity (platform_facts().packaged is false) and names no store product.
    return std::nullopt;
}

}  // namespace tidyloom
