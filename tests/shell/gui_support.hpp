// Helpers of the shell tests that need the desktop: the main loop and the session bus.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/patience.hpp"

namespace tidyloom::testing {

// GTK started (there is a display).
bool gui_available();

// Runs the default main loop until `done` is true or `limit` has passed; returns `done`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience);

// Runs the default main loop for a while.
void pump_for(std::chrono::milliseconds span);

// The X window of a realized widget's window, 0 when it has none.
unsigned long x_window_of(GtkWidget* widget);

// The program's own file chooser window of this title, once it is shown; null when none is
// shown within the patience.
GtkFileChooser* chooser_titled(const std::string& title);

// Runs the body of an async function in the page, keeping the main loop running; its
// value as JSON, "exception: ..." when it threw, or "timeout".
std::string run_page_script(WebKitWebView* view, const std::string& body,
                            std::chrono::milliseconds limit = kPatience);

// A D-Bus method call that keeps the default main loop running while it waits (the other
// end may live in this process). Null on error, with the error's text in `error`.
GVariant* call_bus(GDBusConnection* bus, const std::string& name, const std::string& path,
                   const std::string& interface, const std::string& method, GVariant* args,
                   std::string* error = nullptr);

}  // namespace tidyloom::testing
