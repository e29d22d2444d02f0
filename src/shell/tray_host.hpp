// Whether the desktop shows tray icons: a StatusNotifier host is registered with
// org.kde.StatusNotifierWatcher on the session bus. Stock GNOME has no watcher at all; some
// desktops run a watcher with no host. Followed as watchers and hosts come and go.
// Main thread only.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>

namespace tidyloom::shell {

class TrayHostWatch {
public:
    using OnChange = std::function<void(bool present)>;

    // Asks the bus once (waiting up to `limit`), so that present() is right at once, then
    // follows the watcher on the main loop and calls `on_change` whenever the answer changes.
    explicit TrayHostWatch(OnChange on_change,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(1000));
    ~TrayHostWatch();
    TrayHostWatch(const TrayHostWatch&) = delete;
    TrayHostWatch& operator=(const TrayHostWatch&) = delete;

    bool present() const { return present_; }

private:
    static void on_appeared(GDBusConnection*, const char*, const char*, gpointer self);
    static void on_vanished(GDBusConnection*, const char*, gpointer self);
    static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant*, gpointer self);
    static void on_answer(GObject* bus, GAsyncResult* result, gpointer self);
    // Asks again whether a host is registered; the answer comes on the main loop.
    void ask();
    void set(bool present);

    OnChange on_change_;
    GDBusConnection* bus_ = nullptr;
    GCancellable* cancel_ = nullptr;
    guint name_watch_ = 0;
    guint signals_ = 0;
    bool present_ = false;
};

}  // namespace tidyloom::shell
