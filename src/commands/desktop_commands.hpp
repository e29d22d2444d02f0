// Commands that ask the desktop for something: hide the main window, end the program,
// show a logged file in the file manager, and the store's review page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"

namespace tidyloom {

// Puts the main window away when it exists: hidden while a tray icon can bring it back,
// else minimised, so that it stays in the task bar or dock.
void hide_main_window(App& app);

// Asks the desktop to end the program with exit code 0. Nothing is saved: every change
// was saved when it was made.
void quit_app(App& app);

// Shows the file at `path` selected in the file manager. `path` must be exactly the
// `from` or `to` of a logbook entry, and something must be there; the opener's failure is
// replied as its own text.
Status reveal_logged_file(App& app, const Core& core, std::string_view path);

// The store's review link of a packaged build; none for a build without package identity.
std::optional<std::string> review_page();

}  // namespace tidyloom
