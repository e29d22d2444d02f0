#include "commands/update_commands.hpp"

namespace tidyloom {

Result<std::optional<UpdateInfo>> update_check(const update::Settings& settings) {
    Result<std::optional<update::Release>> release = update::check(settings);
    if (!release) return release.error();
    if (!*release) return std::optional<UpdateInfo>();
    return std::optional<UpdateInfo>(UpdateInfo{(*release)->version, (*release)->notes});
}

Status update_install(App& app, Core& core, const update::Settings& settings) {
    bool idle = false;
    if (!core.update.install_busy.compare_exchange_strong(idle, true)) {
        return make_error("an update is already being installed");
    }
    // Frees the install slot unless an installer has started.
    struct Slot {
        Core& core;
        bool started = false;
        ~Slot() {
            if (!started) core.update.install_busy = false;
        }
    } slot{core};

    Result<std::optional<update::Release>> release = update::check(settings);
    if (!release) return release.error();
    if (!*release) return make_error("no update");

    Result<update::Installer> installer = update::download_installer(settings, **release);
    if (!installer) return installer.error();
    if (Status launched = app.launch_installer(installer->path); !launched) {
        return launched.error();
    }
    // The installer reads its file after the program has ended.
    installer->folder.keep();
    slot.started = true;
    app.exit(0);
    return Status::success();
}

}  // namespace tidyloom
