/*
 * Reads and changes the desktop-wide settings and gathers the facts pages need. A setter refuses a
 * bad value first, then stores it through edit_config, and only after a good save passes the
 * change on to the catalogue, the tray or the notice window. So whatever is shown does not run
 * ahead of what was saved.
 */
#include "commands/settings_commands.hpp"

#include <mutex>

#include "engine/conflicts.hpp"
#include "i18n/catalogue.hpp"
#include "platform/facts.hpp"
#include "platform/langs.hpp"
#include "state/config_store.hpp"
#include "records/json_write.hpp"
#include "records/settings.hpp"
#include "records/settings_json.hpp"
#include "records/utf8.hpp"

namespace tidyloom {

namespace {

// The notice window is the only page that listens for these events; without it nothing
// is sent.
void tell_notice_window(App& app, std::string_view event, std::string payload_json) {
    if (app.window_exists("pill")) app.emit(event, std::move(payload_json));
}

}  // namespace

Theme theme_pref(Core& core) {
    const platform::MutexLock lock(core.config_mutex);
    return core.config.settings.theme;
}

Status set_theme(App& app, Core& core, Theme theme) {
    if (Status saved = edit_config(core, [&](Config& c) { c.settings.theme = theme; }); !saved) {
        return saved;
    }
    tell_notice_window(app, "theme", theme_reply_json(theme));
    return Status::success();
}

Status set_zoom(Core& core, std::uint16_t percent) {
    // Refused before the configuration is touched: 105, for example, changes nothing and saves
    // nothing.
    if (!is_zoom_level(percent)) {
        return make_error(translate_with("settings.zoom_refused", {{"percent", std::to_string(percent)}}));
    }
    return edit_config(core, [&](Config& c) { c.settings.zoom_percent = percent; });
}

LanguageState language_state() {
    // The desktop's preferred language is asked for on each call, so the third value follows a
    // change made while the program runs, whatever choice is stored.
    const std::optional<std::string> os_language = platform::first_preferred_ui_language();
    return LanguageState{language_choice(), current_language(),
                         resolve_language("system", os_language)};
}

Result<LanguageState> set_language(App& app, Core& core, const std::string& language) {
    if (!is_supported_language_choice(language)) {
        return make_error(translate_with("language.refused", {{"language", language}}));
    }
    if (Status saved = edit_config(core, [&](Config& c) { c.settings.language = language; });
        !saved) {
        return saved.error();
    }
    // The switch has to come before the next steps: language_state reads the choice and the
    // current language back from the catalogue, and would otherwise report the old ones.
    set_language_choice(language);
    app.relabel_tray();
    LanguageState state = language_state();
    // The payload must be JSON, so the language goes out quoted. It is the resolved language, not
    // the choice: "system" may be sent as "fr".
    tell_notice_window(app, "language", json::quote(state.resolved));
    return state;
}

Status set_close_behaviour(Core& core, bool close_to_tray) {
    return edit_config(core, [&](Config& c) {
        c.settings.close_to_tray = close_to_tray;
        // Either answer sets this, so choosing to end the program counts as much as choosing to
        // hide the window.
        c.settings.close_prompted = true;
    });
}

Facts get_facts(Core& core) {
    // The known folders and the sandboxed flag are fixed once the state is built: no lock.
    Facts facts;
    facts.sandboxed = core.sandboxed;
    // A path on disk may hold bytes that are not valid UTF-8, which JSON text cannot carry, so
    // each folder is converted for display; such a converted text may no longer name the real
    // folder.
    facts.home = to_valid_utf8(core.known.home);
    facts.desktop = to_valid_utf8(core.known.desktop);
    facts.downloads = to_valid_utf8(core.known.downloads);
    facts.documents = to_valid_utf8(core.known.documents);
    facts.pictures = to_valid_utf8(core.known.pictures);
    facts.categories = category_list();
    facts.separator = std::string(platform::platform_facts().separator);
    return facts;
}

}  // namespace tidyloom
