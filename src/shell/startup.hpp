// The program's start: one instance per user, the main window, the shared state, the
// start-up pass, the tray; and its end.
#pragma once

#include <string>
#include <string_view>

#include "state/core.hpp"

namespace tidyloom::shell {

// Runs the program. Returns only for a second start, which hands over to the running
// instance (exit code 0); otherwise the process ends inside, with 0 when the user quits
// and 101 after a fatal start-up error.
int run_program();

// Starts the start-up pass, the watcher and the rescan threads, detached, so the main loop
// never waits for them; a thread that cannot be started ends the program.
void start_background_threads(const CorePtr& core);

// Writes the message (a sentence of the catalogue) to standard error, and only there, and
// ends the process with exit code 101.
[[noreturn]] void fatal_start_error(std::string_view message);

}  // namespace tidyloom::shell
