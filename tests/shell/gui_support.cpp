/*
 * Lets a test wait for GTK, WebKit and D-Bus work without blocking the main loop which that work
 * needs. pump_until is the base: it turns the default context until a condition holds or the time
 * is up, and the script, bus and chooser helpers all wait through it. The two asynchronous calls
 * share their outcome with their callback through a counted pointer, so a late answer still finds
 * live memory after the caller has given up.
 */
#include "gui_support.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>

namespace tidyloom::testing {

// The condition is asked before the clock, so one that already holds returns true even with a
// limit of zero, and without turning the loop.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Wakes at least every 10 ms, so that the limit holds when nothing happens.
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        // Blocks until some source is ready, which may be one that has nothing to do with the
        // condition; hence the loop asks again after each turn.
        g_main_context_iteration(nullptr, TRUE);
        // Another event may have ended the turn before the tick fired. Without this the unused
        // timers would pile up in the context. The unref then gives up the reference held here
        // since the source was made.
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    // The clock itself is the condition. The spare second keeps the limit from cutting in first: a
    // span of 200 ms gets a limit of 1200 ms.
    pump_until([&] { return std::chrono::steady_clock::now() >= end; }, span + std::chrono::seconds(1));
}

// Also 0 when GDK runs on something other than X11, where a window has no X id.
unsigned long x_window_of(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    return window != nullptr && GDK_IS_X11_WINDOW(window) ? GDK_WINDOW_XID(window) : 0;
}

std::string run_page_script(WebKitWebView* view, const std::string& body,
                            std::chrono::milliseconds limit) {
    struct Outcome {
        bool done = false;
        std::string text;
    };
    // Shared with the callback, which may come after a timed-out wait.
    auto* shared = new std::shared_ptr<Outcome>(std::make_shared<Outcome>());
    // This copy is taken before the call starts. From then on the heap holder belongs to the
    // callback, which deletes it, so it must not be touched here again.
    std::shared_ptr<Outcome> outcome = *shared;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* held = static_cast<std::shared_ptr<Outcome>*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            // A null value means that the script threw or the call failed; the reason is in the
            // error.
            if (value == nullptr) {
                (*held)->text = std::string("exception: ") + (error ? error->message : "");
                if (error) g_error_free(error);
            } else {
                // Gives null for a value JSON cannot express, such as undefined, and that case is
                // spelled out as text.
                char* json = jsc_value_to_json(value, 0);
                (*held)->text = json != nullptr ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            }
            (*held)->done = true;
            // Drops only the callback's share; the outcome lives on while the waiting function
            // still holds its copy.
            delete held;
        },
        shared);
    if (!pump_until([&] { return outcome->done; }, limit)) return "timeout";
    return outcome->text;
}

// The reply is handed over to the caller, who must unref it. When an error string is given it is
// written on each path, and is left empty when the call succeeded.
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
    if (!pump_until([&] { return outcome->done; }, kPatience)) {
        if (error != nullptr) *error = "no answer";
        return nullptr;
    }
    if (error != nullptr) *error = outcome->error;
    return outcome->reply;
}

GtkFileChooser* chooser_titled(const std::string& title) {
    GtkFileChooser* found = nullptr;
    // The search starts afresh on each turn, because the dialog may be opened or shown only while
    // the loop runs. GTK builds a new list for each query, so each one is freed.
    pump_until([&] {
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l != nullptr && found == nullptr; l = l->next) {
            const char* shown = gtk_window_get_title(GTK_WINDOW(l->data));
            if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
                shown != nullptr && title == shown) {
                found = GTK_FILE_CHOOSER(l->data);
            }
        }
        g_list_free(all);
        return found != nullptr;
    });
    return found;
}

}  // namespace tidyloom::testing
