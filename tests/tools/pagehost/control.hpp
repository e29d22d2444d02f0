// The control API of the page host: what a test sets and reads. Each operation is a POST
// to /__control/<operation> with a JSON object (or nothing) and answers JSON:
//
//   dialog    {"path": P} | {"cancel": true} | {"error": T}   the next dialog's answer (the
//                                                             one waiting longest first)
//   dialogs   {"hold": B}                                      dialogs with no answer queued
//                                                             wait (true), or are cancelled
//                                                             (false, as at the start: those
//                                                             waiting too)
//   window    {"label": L, "visible"?: B, "focused"?: B}       a window's state
//   tray      {"item": "open" | "find" | "run" | "quit"}       a tray menu item, as chosen
//   close     {"label": "main"}                                 a close request of the window
//   language  {"code": C}                                      the system language ("" none)
//   emit      {"event": E, "payload"?: V, "label"?: L}         an event, to one window or all
//   state     {}                                               what happened (see HostApp)
//   clear     {}                                               forgets what was recorded
//
// Labels are "main" and "pill". Work on the windows, the tray and events runs on the main
// loop, in order with the pages' commands, and is done when the answer comes.
#pragma once

#include <string>
#include <string_view>

#include "state/core.hpp"
#include "tools/pagehost/host_app.hpp"
#include "tools/pagehost/http.hpp"
#include "tools/pagehost/main_loop.hpp"

namespace tidyloom::pagehost {

HttpResponse run_control(std::string_view operation, const std::string& body, HostApp& app,
                         MainLoop& loop, const CorePtr& core);

}  // namespace tidyloom::pagehost
