#include "commands/update_commands.hpp"

#include "i18n/catalogue.hpp"
#include "platform/process.hpp"

namespace tidyloom {

namespace {

using platform::PackageInstallEnd;

// What the user reads: a sentence in their language, then the system's own words on a
// line of their own when there are any.
Error told(std::string_view key, const std::string& detail) {
    std::string text = translate_with(key, {});
    if (!detail.empty()) text += "\n" + detail;
    return make_error(std::move(text));
}

std::string_view failure_key(update::FailureKind kind) {
    switch (kind) {
        case update::FailureKind::network: return "update.failed.network";
        case update::FailureKind::server: return "update.failed.server";
        case update::FailureKind::signature: return "update.failed.signature";
        case update::FailureKind::no_key: return "update.failed.no_key";
        case update::FailureKind::save: return "update.failed.save";
    }
    return "update.failed.server";
}

Error told(const update::Failure& failure) {
    // Without a key there is nothing more to say than the sentence.
    return told(failure_key(failure.kind),
                failure.kind == update::FailureKind::no_key ? std::string() : failure.error.text);
}

std::string_view install_key(PackageInstallEnd end) {
    switch (end) {
        case PackageInstallEnd::unavailable: return "update.install.unavailable";
        case PackageInstallEnd::refused: return "update.install.refused";
        case PackageInstallEnd::cancelled: return "update.install.cancelled";
        case PackageInstallEnd::installed:
        case PackageInstallEnd::failed: break;
    }
    return "update.install.failed";
}

}  // namespace

Result<UpdateCheck> update_check(const update::Settings& settings) {
    if (!update::installs_updates(settings)) return UpdateCheck{std::nullopt, false};
    update::Outcome<std::optional<update::Release>> release = update::check(settings);
    if (!release) return told(release.error());
    if (!*release) return UpdateCheck{};
    return UpdateCheck{UpdateInfo{(*release)->version, (*release)->notes}};
}

Status update_install(App& app, Core& core, const update::Settings& settings) {
    if (!update::installs_updates(settings)) return told("update.failed.no_key", "");
    bool idle = false;
    if (!core.update.install_busy.compare_exchange_strong(idle, true)) {
        return told("update.failed.busy", "");
    }
    // Frees the install slot unless the update is installed and the program restarts.
    struct Slot {
        Core& core;
        bool installed = false;
        ~Slot() {
            if (!installed) core.update.install_busy = false;
        }
    } slot{core};

    // The program as its autostart entry starts it, read before the package replaces it.
    Result<std::string> program = platform::own_executable();
    if (!program) return told("update.install.failed", program.error_text());

    update::Outcome<std::optional<update::Release>> release = update::check(settings);
    if (!release) return told(release.error());
    if (!*release) return told("update.failed.withdrawn", "");

    update::Outcome<update::Installer> installer = update::download_installer(settings, **release);
    if (!installer) return told(installer.error());
    const platform::PackageInstallResult installed = app.install_package(installer->path);
    if (installed.end != PackageInstallEnd::installed) {
        return told(install_key(installed.end), installed.detail);
    }
    slot.installed = true;
    app.restart(*program);
    return Status::success();
}

}  // namespace tidyloom
