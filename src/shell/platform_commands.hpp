// The granted "plugin:..." commands that the pages use, served over the App interface:
// event listen/unlisten, the open dialog, the opener, and window queries.
#pragma once

#include <string>

#include "commands/dispatcher.hpp"
#include "platform/app.hpp"
#include "shell/event_listeners.hpp"

namespace tidyloom::shell {

// Serves one admitted platform command from a page of `call.window`, whose listeners are
// `listeners`. Returns false, without replying, for a granted command that is not served
// (the channel then answers "Command <name> not found"). Replies may come later from
// another thread (the open dialog waits for the user on a worker thread).
bool serve_platform_command(App& app, EventListeners& listeners, const CommandCall& call,
                            ReplyFn reply);

}  // namespace tidyloom::shell
