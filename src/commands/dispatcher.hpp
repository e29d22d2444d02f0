// The command table the web pages drive: a command name with one JSON object of
// arguments in, one JSON value or one error text out.
#pragma once

#include <functional>
#include <string>

#include <string_view>

#include "commands/event_listeners.hpp"
#include "platform/app.hpp"
#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"

namespace tidyloom {

// One call from a page.
struct CommandCall {
    std::string name;    // matched byte for byte
    json::Value args;    // one JSON object of arguments, parsed once from the message with
                         // one member per key (the last); arguments that are no object
                         // hold no key
    std::string window;  // label of the calling window ("main", "pill")
};

// A call whose arguments come as JSON text (tools and tests), read by the strict reader
// with one member per key; an empty text means none. Text that is not JSON is an error
// with the reader's message.
Result<CommandCall> command_call(std::string name, std::string_view args_json,
                                 std::string window);

// Receives the reply exactly once: compact JSON text on success, or the error text.
// Synchronous commands reply before invoke_handler returns; asynchronous ones reply later
// from a worker thread, and dialog commands once their dialog has closed (from the thread
// that answered it, or from a worker).
using ReplyFn = std::function<void(Result<std::string>)>;

// Dispatches a call. Returns false, without replying, when `name` is not one of the
// program's commands (the channel then answers "Command <name> not found").
// `core` may be null before the shared state is registered. `listeners` are the calling
// page's event subscriptions, for the event commands; null for a call from no page.
bool invoke_handler(const CorePtr& core, App& app, const CommandCall& call, ReplyFn reply,
                    EventListeners* listeners = nullptr);

// Runs `job` on the workers of the async commands (eight threads, 64 more jobs waiting).
// When they cannot take it, `job` is not run and the error is the sentence to reply:
// "command.busy" while they are all taken, "command.not_started" when they have no thread.
Status run_on_command_workers(std::function<void()> job);

}  // namespace tidyloom
