// The one route of a page's command calls, for every host of the pages (the window's
// webview and the page host alike): the message is decoded, the call checked against the
// pages' access lists, and an admitted call served by the host's handler of the program's
// commands or, for a granted platform command, by the command table with the calling
// page's event subscriptions. A host only carries messages in and replies out.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "platform/app.hpp"
#include "platform/result.hpp"
#include "commands/event_listeners.hpp"
#include "shell/page_access.hpp"

namespace tidyloom::shell {

// A call the page may make, and where it goes.
struct AdmittedCall {
    CommandCall call;
    CallRoute route = CallRoute::own;
};

// Decodes one message from the page at `page_uri` in the window `window` and admits it.
// The error is the text to answer at once: the message's fault or the refusal.
Result<AdmittedCall> admit_page_message(std::string_view message, std::string window,
                                        std::string_view page_uri);

// Serves the program's own commands; false for a name that is not one of them.
using OwnCommands = std::function<bool(const CommandCall&, ReplyFn)>;

// Serves an admitted call; `reply` gets exactly one answer, "Command <name> not found"
// for a call nothing serves, and the catalogue's "command.no_reply" for one whose command
// let go of its reply without answering. `listeners` are the calling page's; null when the
// page has gone, and its platform commands are then not served.
void serve_page_call(const AdmittedCall& admitted, const OwnCommands& own, App& app,
                     EventListeners* listeners, ReplyFn reply);

}  // namespace tidyloom::shell
