// The notice window's commands: read the latest notice, hide the window, or open the
// main window on the logbook from it.
#pragma once

#include <optional>

#include "platform/app.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"

namespace tidyloom {

// A copy of the latest notice; none before the first one. The slot keeps it.
std::optional<Notice> pill_message(Core& core);

// Hides the notice window when it exists.
void hide_pill(App& app);

// Hides the notice window, shows, unminimises and focuses the main window, and asks the
// main page for its logbook ("show-activity").
void open_from_pill(App& app);

}  // namespace tidyloom
