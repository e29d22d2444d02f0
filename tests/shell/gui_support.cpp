#include "gui_support.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace tidyloom::testing {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Wakes at least every 10 ms, so that the limit holds when nothing happens.
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    pump_until([&] { return std::chrono::steady_clock::now() >= end; }, span + std::chrono::seconds(1));
}

GVariant* call_bus(GDBusConnection* bus, const std::string& name, const std::string& path,
                   const std::string& interface, const std::string& method, GVariant* args,
                   std::string* error) {
    struct Outcome {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    };
    // Shared with the callback, which may come after a timed-out wait.
    auto* shared = new std::shared_ptr<Outcome>(std::make_shared<Outcome>());
    std::shared_ptr<Outcome> outcome = *shared;
    g_dbus_connection_call(
        bus, name.c_str(), path.c_str(), interface.c_str(), method.c_str(), args, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* held = static_cast<std::shared_ptr<Outcome>*>(data);
            Outcome* o = held->get();
            GError* e = nullptr;
            o->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
            if (e != nullptr) {
                o->error = e->message;
                g_error_free(e);
            }
            o->done = true;
            delete held;
        },
        shared);
    if (!pump_until([&] { return outcome->done; }, std::chrono::seconds(8))) {
        if (error != nullptr) *error = "no answer";
        return nullptr;
    }
    if (error != nullptr) *error = outcome->error;
    return outcome->reply;
}

}  // namespace tidyloom::testing
