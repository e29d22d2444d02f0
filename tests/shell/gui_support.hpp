// Helpers of the shell tests that need the desktop: the main loop and the session bus.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

namespace tidyloom::testing {

// GTK started (there is a display).
bool gui_available();

// Runs the default main loop until `done` is true or `limit` has passed; returns `done`.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs the default main loop for a while.
void pump_for(std::chrono::milliseconds span);

// A D-Bus method call that keeps the default main loop running while it waits (the other
// end may live in this process). Null on error, with the error's text in `error`.
GVariant* call_bus(GDBusConnection* bus, const std::string& name, const std::string& path,
                   const std::string& interface, const std::string& method, GVariant* args,
                   std::string* error = nullptr);

}  // namespace tidyloom::testing
