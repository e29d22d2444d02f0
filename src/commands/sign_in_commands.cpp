#include "commands/sign_in_commands.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "commands/failure_boundary.hpp"
#include "i18n/catalogue.hpp"
#include "platform/autostart.hpp"
#include "platform/facts.hpp"
#include "platform/process.hpp"
#include "platform/product.hpp"
#include "platform/thread_start.hpp"
#include "records/settings.hpp"
#include "records/utf8.hpp"

namespace tidyloom {

namespace {

using platform::SignInState;

// Runs `work` on a thread of its own and waits for it; a worker that fails by throwing
// (the packaged platform's own failure) gives "login.worker_panicked".
Result<SignInState> on_worker(const std::function<Result<SignInState>()>& work) {
    using Outcome = std::optional<Result<SignInState>>;
    Outcome result;
    Result<std::thread> worker = platform::start_thread([&] {
        result = run_caught([&]() -> Outcome { return work(); },
                            [](std::string_view) -> Outcome { return std::nullopt; });
    });
    if (!worker) return worker.error();
    worker->join();
    if (!result) return refusal("login.worker_panicked");
    return std::move(*result);
}

Error refused_by_desktop(const Error& error) {
    return make_error(translate_with(platform::platform_key("login.refused.windows"),
                                     {{"error", error.text}}));
}

// Switches the autostart file. An entry the desktop cannot use is removed again and
// refused with a sentence of its own that names the program's path.
Status switch_autostart(bool on) {
    if (!on) {
        Status removed = platform::disable_autostart();
        return removed ? removed : Status(refused_by_desktop(removed.error()));
    }
    Result<std::string> executable = platform::own_executable();
    if (!executable) return refused_by_desktop(executable.error());
    Result<platform::AutostartEntry> written = platform::enable_autostart(*executable);
    if (!written) return refused_by_desktop(written.error());
    if (*written == platform::AutostartEntry::unusable) {
        return make_error(translate_with("login.entry_unusable",
                                         {{"path", to_valid_utf8(*executable)}}));
    }
    return Status::success();
}

// Whether the autostart file starts this program now; false when that cannot be found.
Result<bool> autostart_on() {
    Result<std::string> executable = platform::own_executable();
    if (!executable) return executable.error();
    return platform::autostart_enabled(*executable);
}

}  // namespace

Result<bool> set_start_at_login(App& app, bool on) {
    const platform::Packaging& packaging = app.packaging();
    if (!packaging.is_packaged()) {
        if (Status switched = switch_autostart(on); !switched) return switched.error();
        Result<bool> now_on = autostart_on();
        return now_on ? *now_on : on;
    }

    Result<SignInState> state =
        on_worker([&packaging, on] { return packaging.switch_startup_task(on); });
    if (!state) return state.error();
    switch (*state) {
        case SignInState::on: return true;
        case SignInState::off: return false;
        case SignInState::blocked:
            return refusal(platform::platform_key("login.locked_off.windows"));
    }
    return false;
}

BackgroundStatus background_status(App& app, Core& core) {
    // Start at sign-in is read first, without the configuration lock: it reads the
    // autostart file, or waits for the startup task on a thread.
    const platform::Packaging& packaging = app.packaging();
    BackgroundStatus status;
    status.packaged = packaging.is_packaged();
    if (!status.packaged) {
        Result<bool> on = autostart_on();
        status.start_at_login = on && *on;
    } else {
        Result<SignInState> state =
            on_worker([&packaging] { return packaging.startup_task_state(); });
        status.start_at_login = state && *state == SignInState::on;
        status.login_locked = state && *state == SignInState::blocked;
    }
    const platform::MutexLock lock(core.config_mutex);
    const Settings& settings = core.config.settings;
    status.zoom_percent = is_zoom_level(settings.zoom_percent) ? settings.zoom_percent : 100;
    status.close_to_tray = settings.close_to_tray;
    status.close_prompted = settings.close_prompted;
    status.theme = settings.theme;
    status.version = std::string(product::version());
    status.os = std::string(platform::platform_facts().os);
    status.tray_host = app.has_tray_host();
    return status;
}

}  // namespace tidyloom
