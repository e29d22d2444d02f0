/*
 * Follows whether the session bus has a host for tray icons. The constructor asks the watcher once
 * and waits for the reply up to the given limit, so present_ is settled before any callback runs.
 * After that, a watcher that appears or a signal about hosts leads to ask, whose reply arrives in
 * on_answer, while a watcher that vanishes counts as no host at once. Both ways end in set, which
 * passes on real changes only.
 */
#include "shell/tray_host.hpp"

#include <string_view>
#include <utility>

namespace tidyloom::shell {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

// The new variant's reference is floating and is taken over by the call it is passed to, so no
// caller frees it.
GVariant* host_question() {
    return g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered");
}

// The answer to the Properties.Get question. With no watcher there is no host; a watcher
// that does not say is taken at its word that it serves one.
bool host_in(GVariant* reply, const GError* error) {
    // Errors that mean nobody answered (unknown name, no owner, no reply, time-out, closed
    // connection) give false. Another error, such as an unknown property, is read as coming from a
    // watcher that is there, and gives true.
    if (reply == nullptr) {
        return error != nullptr && !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) &&
               !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) &&
               !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) &&
               !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) &&
               !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The type is checked before the value is read; anything but a boolean counts as no host.
    const bool registered = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                            g_variant_get_boolean(value) != FALSE;
    if (value != nullptr) g_variant_unref(value);
    return registered;
}

}  // namespace

TrayHostWatch::TrayHostWatch(OnChange on_change, std::chrono::milliseconds limit)
    : on_change_(std::move(on_change)), cancel_(g_cancellable_new()) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ == nullptr) return;  // no session bus: no tray host either

    GError* error = nullptr;
    // NO_AUTO_START keeps the question from starting a watcher by itself.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        host_question(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(limit.count()), nullptr, &error);
    // Stored directly and not through set, so the first answer does not call on_change_.
    present_ = host_in(reply, error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);

    // Interface and member are left open because the news comes under more than one interface;
    // on_signal picks out what matters.
    signals_ = g_dbus_connection_signal_subscribe(bus_, kWatcherName, nullptr, nullptr,
                                                  kWatcherPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this,
                                                  nullptr);
    // For a watcher already running, on_appeared follows from the main loop and asks again, which
    // catches a change that fell between the first question and the subscription.
    name_watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 on_appeared, on_vanished, this, nullptr);
}

TrayHostWatch::~TrayHostWatch() {
    // A question still under way ends as cancelled, and on_answer then leaves the destroyed watch
    // alone.
    g_cancellable_cancel(cancel_);
    if (name_watch_ != 0) g_bus_unwatch_name(name_watch_);
    if (signals_ != 0) g_dbus_connection_signal_unsubscribe(bus_, signals_);
    if (bus_ != nullptr) g_object_unref(bus_);
    g_object_unref(cancel_);
}

void TrayHostWatch::on_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
    static_cast<TrayHostWatch*>(self)->ask();
}

void TrayHostWatch::on_vanished(GDBusConnection*, const char*, gpointer self) {
    static_cast<TrayHostWatch*>(self)->set(false);
}

void TrayHostWatch::on_signal(GDBusConnection*, const char*, const char*, const char* interface,
                              const char* member, GVariant*, gpointer self) {
    const std::string_view name(member);
    const bool host_news = name == "StatusNotifierHostRegistered" ||
                           name == "StatusNotifierHostUnregistered" ||
                           (std::string_view(interface) == "org.freedesktop.DBus.Properties" &&
                            name == "PropertiesChanged");
    if (host_news) static_cast<TrayHostWatch*>(self)->ask();
}

void TrayHostWatch::ask() {
    // Does not block: after 5000 ms without a reply, on_answer gets a time-out, which host_in
    // turns into false.
    g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                           "Get", host_question(), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, cancel_, on_answer, this);
}

void TrayHostWatch::on_answer(GObject* bus, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    // Cancelled: the watch is gone, and `self` with it.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        static_cast<TrayHostWatch*>(self)->set(host_in(reply, error));
    }
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
}

void TrayHostWatch::set(bool present) {
    // One change can bring several signals and so several equal answers; the repeats stop here.
    if (present == present_) return;
    present_ = present;
    if (on_change_) on_change_(present);
}

}  // namespace tidyloom::shell
