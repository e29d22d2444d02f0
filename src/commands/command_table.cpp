#include "commands/command_table.hpp"

#include <algorithm>

#include "commands/desktop_commands.hpp"
#include "commands/dialog_commands.hpp"
#include "commands/logbook_reply.hpp"
#include "commands/notice_commands.hpp"
#include "commands/platform_items.hpp"
#include "commands/rating_commands.hpp"
#include "commands/rule_commands.hpp"
#include "commands/run_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/sign_in_commands.hpp"
#include "commands/update_commands.hpp"
#include "engine/browsers.hpp"
#include "engine/run.hpp"
#include "engine/staging.hpp"
#include "engine/undo.hpp"
#include "records/presets.hpp"

namespace tidyloom {

namespace {

using namespace command_items;

constexpr std::string_view kUnlistenArgs = "event must be a text and eventId an event id";

std::vector<CommandRow> build_table() {
    constexpr Runs sync = Runs::sync;
    constexpr Runs async = Runs::async;
    return {
        // Recipes.
        {"get_config", sync, bind_command(get_config, state)},
        {"get_conflicts", sync, bind_command(get_conflicts, state)},
        {"add_rule", sync, bind_command(add_rule, state)},
        {"update_rule", sync, bind_command(update_rule, state, recipe("rule"))},
        {"delete_rule", sync, bind_command(delete_rule, state, text("id"))},
        // Switching a recipe on runs a pass: on a worker thread, like the runs below.
        {"set_rule_enabled", async,
         bind_command(set_rule_enabled, state, text("id"), boolean("enabled"))},
        {"folders_to_grant", sync,
         bind_command([](Core&, const std::string& id) { return folders_to_grant(id); }, state,
                      text("id"))},
        {"default_recipe_name", sync,
         bind_command(
             [](const std::optional<std::string>& preset) {
                 return preset ? default_recipe_name(*preset) : std::nullopt;
             },
             optional_text("preset"))},

        // Runs. Whatever files, puts back or purges files runs on a worker thread, so the
        // windows are never held by the file work or by a pass it waits for.
        {"preview_rule", async, bind_command(preview_rule, state, recipe("rule"))},
        {"run_rule_now", async, bind_command(run_rule_now, state, text("id"))},
        {"run_now", async, bind_command([](const CorePtr& core) { return run_now(core); }, state)},

        // Dialogs and files: no thread waits while the dialog is open.
        {"choose_folder",
         bind_dialog(choose_folder, state, text("title"), optional_text("start"))},
        {"export_recipes", bind_dialog(export_recipes, state, text("title"))},
        {"import_recipes", bind_dialog(import_recipes, state, text("title"))},
        {"export_logbook", bind_dialog(export_logbook, text("title"), text("csv"))},
        // Reads the browsers' settings files.
        {"browser_download_folder", async,
         bind_command(
             [](const Core& core) {
                 return browser_download_folder(core.known, browser_roots(core.known));
             },
             state)},

        // Logbook, staging and pins. What reads the whole logbook or looks at files runs on a
        // worker thread: a logbook of a few hundred thousand lines takes seconds to read.
        {"get_undo_log", async,
         bind_command(undo_log_reply, state, optional_u16("count"), optional_text("after"))},
        {"undo_action", async,
         bind_command([](Core& core, const std::string& id) { return undo_action(core, id); },
                      state, text("id"))},
        {"redo_action", async,
         bind_command([](Core& core, const std::string& id) { return redo_action(core, id); },
                      state, text("id"))},
        // Also waits for the file manager to answer.
        {"reveal_entry", async, bind_command(reveal_logged_file, app_handle, state, text("path"))},
        {"get_pinned", async, bind_command([](Core& core) { return get_pinned(core); }, state)},
        {"unpin", sync,
         bind_command([](Core& core, const std::string& path) { return unpin(core, path); }, state,
                      text("path"))},
        {"get_staging", async, bind_command([](const Core& core) { return get_staging(core); }, state)},
        {"purge_staging", async,
         bind_command(
             [](Core& core, const std::vector<std::string>& ids) {
                 return purge_staging(core, ids);
             },
             state, text_list("ids"))},

        // Appearance, language, facts and the windows.
        {"get_facts", sync, bind_command(get_facts, state)},
        {"theme_pref", sync, bind_command(theme_pref, state)},
        {"set_theme", sync, bind_command(set_theme, app_handle, state, theme("theme"))},
        {"set_zoom", sync, bind_command(set_zoom, state, u16("percent"))},
        {"language_state", sync, bind_command(language_state)},
        {"set_language", sync, bind_command(set_language, app_handle, state, text("language"))},
        {"set_close_behaviour", sync,
         bind_command(set_close_behaviour, state, boolean("closeToTray"))},
        {"hide_window", sync, bind_command(hide_main_window, app_handle)},
        {"quit_app", sync, bind_command(quit_app, app_handle)},
        {"review_page", sync, bind_command(review_page)},

        // Start at sign-in, the store rating and updates.
        {"set_start_at_login", sync, bind_command(set_start_at_login, app_handle, boolean("on"))},
        {"background_status", sync, bind_command(background_status, app_handle, state)},
        // It may read the whole logbook: on a worker thread.
        {"rating_moment", async, bind_command(rating_moment, app_handle, state, calling_window)},
        {"open_review_page", sync, bind_command(open_review_page, app_handle)},
        {"update_check", async,
         bind_command([] { return update_check(update::program_settings()); })},
        {"update_install", async,
         bind_command(
             [](App& app, Core& core) {
                 return update_install(app, core, update::program_settings());
             },
             app_handle, state)},

        // The notice window.
        {"pill_message", sync, bind_command(pill_message, state)},
        {"hide_pill", sync, bind_command(hide_pill, app_handle)},
        {"open_from_pill", sync, bind_command(open_from_pill, app_handle)},

        // The granted platform commands the pages use.
        {"plugin:event|listen", sync,
         bind_command(listen_to_event, page_events, event_name, callback)},
        {"plugin:event|unlisten", sync,
         bind_command(unlisten_event, page_events,
                      platform_text("event", kUnlistenArgs), event_id("eventId", kUnlistenArgs))},
        {"plugin:dialog|open", bind_dialog(open_dialog, dialog_options)},
        {"plugin:opener|open_url", sync,
         bind_command(open_url, app_handle, platform_text("url", "url must be a text"))},
        {"plugin:opener|reveal_item_in_dir", sync,
         bind_command(reveal_items, app_handle, reveal_paths)},
        {"plugin:window|is_visible", sync,
         bind_command(window_is_visible, app_handle, window_label)},
        {"plugin:window|is_focused", sync,
         bind_command(window_is_focused, app_handle, window_label)},
    };
}

}  // namespace

const std::vector<CommandRow>& command_table() {
    static const std::vector<CommandRow> table = build_table();
    return table;
}

const CommandRow* find_command(std::string_view name) {
    const std::vector<CommandRow>& table = command_table();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const CommandRow& r) { return r.name == name; });
    return row == table.end() ? nullptr : &*row;
}

}  // namespace tidyloom
