// The settings that belong to the desktop as a whole (theme, page size, language, what
// closing the main window does) and the fixed facts the pages need. A change is made and
// saved under one hold of the configuration lock; a failed save replies its error text and
// leaves the setting as it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"
#include "records/settings.hpp"

namespace tidyloom {

// The stored theme.
Theme theme_pref(Core& core);

// Stores and saves the theme; after a good save the notice window, when it exists, is sent
// the event "theme" with the theme.
Status set_theme(App& app, Core& core, Theme theme);

// Stores and saves one of 90, 100, 110, 125, 150 per cent; any other value is refused.
Status set_zoom(Core& core, std::uint16_t percent);

// The stored choice, the language in use and the one "system" gives on this machine now.
LanguageState language_state();

// Stores and saves a supported choice ("system", "en", "ar", "es", "fr"; anything else is
// refused). After a good save the catalogue switches to it, the tray is relabelled and
// the notice window, when it exists, is sent the event "language" with the language now
// in use. A failed save leaves the catalogue, the tray and the notice as they were.
Result<LanguageState> set_language(App& app, Core& core, const std::string& language);

// Closing the main window hides it (true) or ends the program (false); the question is
// counted as answered.
Status set_close_behaviour(Core& core, bool close_to_tray);

// The known folders as text, the seven categories with their extensions, the separator.
Facts get_facts(Core& core);

}  // namespace tidyloom
