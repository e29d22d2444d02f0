// The developers' switch that lets WebKitWebDriver drive the program's windows, for the
// end-to-end tests. Off unless TIDYLOOM_AUTOMATION=1 is in the environment.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace tidyloom::shell {

// True when the environment turns automation on.
bool automation_switch_on();

// Lets automation sessions drive the views of `context`; a session asking for a window gets
// `session_view()` (the main window's view). `session_view` must outlive the context.
void allow_automation(WebKitWebContext* context,
                      const std::function<WebKitWebView*()>* session_view);

}  // namespace tidyloom::shell
