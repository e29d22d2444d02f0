// Starting the program's own threads. A thread that cannot be started (the system has no
// room for another) comes back as an error value; each kind of caller has one answer to it:
//   - a command's worker: the command answers with the error, and the user can try again;
//   - the start of the program (the start-up pass, the watcher, the rescan): the program
//     cannot do its job without them and ends with its start error;
//   - background work (a pass from the tray, the settle wait): it is not done this time
//     and nothing else changes; the next pass or settle starts it afresh (the rescan runs
//     passes on its own thread in any case);
//   - a helper a task can do without (a pass's logbook writer): the task does its work
//     itself.
// An exception that escapes a thread's body ends the program (std::terminate).
#pragma once

#include <functional>
#include <thread>

#include "platform/result.hpp"

namespace tidyloom::platform {

// Runs `body` on a new thread that nobody joins.
Status start_detached(std::function<void()> body);

// Runs `body` on a new thread for the caller to join.
Result<std::thread> start_thread(std::function<void()> body);

}  // namespace tidyloom::platform
