// What closing the main window does: ask the page, hide to the tray, or end the program.
#pragma once

#include "platform/app.hpp"
#include "state/core.hpp"

namespace tidyloom::shell {

enum class CloseOutcome {
    close,  // the shared state is not registered yet: the window just closes
    ask,    // refused; the page is sent "close-requested" to put the question
    hide,   // refused; the window is put away (hidden, or minimised with no tray icon) and
            // the program goes on
    quit,   // the program ends with exit code 0
};

// The close table: not yet asked -> ask; asked and keeping running -> hide; asked and
// quitting on close -> quit. While the page cannot put the question (its web process
// ended and it is not back yet), not yet asked -> hide.
CloseOutcome close_outcome(bool core_registered, bool close_prompted, bool close_to_tray,
                           bool page_answers = true);

// Handles a close request of the main window; reads the two settings under the
// configuration lock and acts on the outcome. Returns true when the close is refused.
bool on_main_close_request(Core* core, App& app, bool page_answers = true);

// The desktop's tray host came or went. A main window hidden with no icon left to bring it
// back comes back minimised, and the pages are sent "tray-host" (true or false) so that
// their words about the notification area follow.
void on_tray_host_change(App& app, bool present);

// Shows, unminimises and focuses the main window, in this order; does nothing when there
// is no main window.
void show_main_window(App& app);

}  // namespace tidyloom::shell
