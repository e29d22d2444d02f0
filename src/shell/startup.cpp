#include "shell/startup.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <memory>
#include <utility>

#include "commands/dispatcher.hpp"
#include "engine/run.hpp"
#include "i18n/catalogue.hpp"
#include "platform/folders.hpp"
#include "platform/path.hpp"
#include "platform/thread_start.hpp"
#include "state/config_store.hpp"
#include "state/data_folder_owner.hpp"
#include "shell/app_icon.hpp"
#include "shell/assets.hpp"
#include "shell/automation.hpp"
#include "shell/display_backend.hpp"
#include "shell/close_behaviour.hpp"
#include "shell/gtk_app.hpp"
#include "shell/manifest.hpp"
#include "shell/notice.hpp"
#include "shell/rescan.hpp"
#include "shell/single_instance.hpp"
#include "shell/start_refusal.hpp"
#include "shell/tray.hpp"
#include "shell/tray_menu.hpp"
#include "shell/watcher.hpp"

namespace tidyloom::shell {

namespace {

struct Program {
    std::unique_ptr<InstanceLock> instance;
    std::string data_folder;
    platform::FolderLock data_owner;  // no other process writes the data folder meanwhile
    std::unique_ptr<GtkApp> app;
    CorePtr core;  // registered by setup; commands before that find none
};

constexpr int kHandOverTries = 40;
constexpr std::chrono::milliseconds kHandOverPause{25};

gboolean on_show_request(gint, GIOCondition, gpointer data) {
    auto* program = static_cast<Program*>(data);
    if (program->instance->accept_show_request()) show_main_window(*program->app);
    return G_SOURCE_CONTINUE;
}

gboolean on_end_signal(gpointer app) {
    static_cast<GtkApp*>(app)->exit(0);
    return G_SOURCE_CONTINUE;
}

// The setup hook: known folders, state, start-up pass, tray.
void setup(GtkApp& app, CorePtr& core, const std::string& data_folder, const std::string& runtime) {
    core = load_state(platform::known_folders(), data_folder);
    core->shell.app_handle.store(&app);
    install_announcer(core);
    // The end of the program waits for a pass, undo or redo to write its lines, and for a
    // save of the configuration.
    // The locks are never let go: the program ends holding them.
    app.set_exit_guard([c = core]() NO_THREAD_SAFETY_ANALYSIS { lock_for_program_end(*c); });

    start_background_threads(core);

    const std::string icon_name = "tidyloom";
    Result<std::string> icon_folder = write_icon_file(
        platform::join_path(runtime, std::string(kIdentifier) + ".icons"), icon_name, 64);
    // A pass the tray asks for that cannot start is not run; the rescan's next pass comes anyway.
    auto run_pass = [c = core] { (void)run_now_detached(c); };
    Result<std::unique_ptr<Tray>> tray =
        Tray::build(icon_folder.ok() ? icon_folder.value() : std::string(),
                    icon_folder.ok() ? icon_name : std::string("folder"),
                    [&app, run_pass](std::string_view id) { on_tray_menu_event(app, id, run_pass); });
    if (!tray.ok()) {
        // The tray's failure has no words of its own to add to the sentence.
        fatal_start_error(translate(current_language(), "start.no_tray"));
    }
    app.set_tray(std::move(tray.value()));
    app.watch_tray_host();
}

}  // namespace

void start_background_threads(const CorePtr& core) {
    Status started = run_now_detached(core);
    if (started) {
        started = platform::start_detached([c = core]() mutable { watcher_thread(std::move(c)); });
    }
    if (started) {
        started = platform::start_detached([c = core]() mutable { rescan_thread(std::move(c)); });
    }
    if (!started) {
        fatal_start_error(translate_with("start.no_thread", {{"error", started.error_text()}}));
    }
}

int run_program() {
    // Until the data folder is known, its sentences are in the system's language.
    const Result<std::string> runtime = runtime_folder();
    if (!runtime.ok()) {
        fatal_start_error(
            translate_with("start.no_runtime_folder", {{"error", runtime.error_text()}}));
    }
    Result<std::unique_ptr<InstanceLock>> claimed = InstanceLock::claim(runtime.value(), kIdentifier);
    if (!claimed.ok()) {
        fatal_start_error(
            translate_with("start.no_single_instance", {{"error", claimed.error_text()}}));
    }
    if (!claimed.value()) {
        // Another start holds the lock: it shows its window and this start ends.
        (void)ask_running_instance_to_show(instance_socket_path(runtime.value(), kIdentifier),
                                           kHandOverTries, kHandOverPause);
        return 0;
    }

    // The data folder is ours before anything is read or written there, and before any
    // window shows: a program of another session that owns it keeps it.
    const Result<std::string> data = platform::data_folder();
    if (!data.ok()) {
        fatal_start_error(translate_with("start.no_data_folder", {{"error", data.error_text()}}));
    }
    // From here the language is the one the data folder's settings choose.
    Result<platform::FolderLock> owner = own_data_folder(data.value());
    if (!owner.ok()) refuse_start(owner.error_text(), data_folder_language(data.value()));

    if (!open_display()) {
        fatal_start_error(translate(data_folder_language(data.value()), "start.no_display"));
    }
    name_program();

    // Lives until the process ends: the handlers below refer to it.
    auto* program = new Program;
    program->instance = std::move(claimed.value());
    program->data_folder = data.value();
    program->data_owner = std::move(owner.value());
    program->app = std::make_unique<GtkApp>(
        web_assets(), [program](const CommandCall& call, ReplyFn reply) {
            return invoke_handler(program->core, *program->app, call, std::move(reply));
        });
    GtkApp& app = *program->app;
    app.set_close_handler([program] {
        return on_main_close_request(program->core.get(), *program->app,
                                     program->app->page_answers(kMainWindow.label));
    });
    if (automation_switch_on()) app.allow_automation();
    app.create_main_window();

    g_unix_fd_add(program->instance->listen_fd(), G_IO_IN, on_show_request, program);
    // Being told to end is a quit: it too waits for a pass to log its moves.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_end_signal, &app);

    setup(app, program->core, program->data_folder, runtime.value());
    gtk_main();
    app.end_program(0);
}

}  // namespace tidyloom::shell
