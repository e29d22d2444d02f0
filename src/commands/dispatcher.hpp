// The command table the web pages drive: a command name with one JSON object of
// arguments in, one JSON value or one error text out.
#pragma once

#include <functional>
#include <string>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"

namespace tidyloom {

// One call from a page.
struct CommandCall {
    std::string name;       // matched byte for byte
    std::string args_json;  // one JSON object of arguments
    std::string window;     // label of the calling window ("main", "pill")
};

// Receives the reply exactly once: compact JSON text on success, or the error text.
// Synchronous commands reply before invoke_handler returns; asynchronous ones reply later
// from a worker thread.
using ReplyFn = std::function<void(Result<std::string>)>;

// Dispatches a call. Returns false, without replying, when `name` is not one of the
// program's commands (the channel then answers "Command <name> not found").
// `core` may be null before the shared state is registered.
bool invoke_handler(const CorePtr& core, App& app, const CommandCall& call, ReplyFn reply);

}  // namespace tidyloom
