// A StatusNotifier host for the tests: owns org.kde.StatusNotifierWatcher on the session
// bus (on a thread of its own), takes item registrations, and reads and clicks an item's
// menu over com.canonical.dbusmenu.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tidyloom::testing {

struct TrayItem {
    std::string bus_name;
    std::string path;
    pid_t pid = 0;
};

struct MenuEntry {
    int id = 0;
    std::string label;
    std::string type;  // "separator" for a separator
};

class FakeTrayHost {
public:
    // Called on the host's thread as an item registers, before it is answered.
    using OnRegister = std::function<void(const TrayItem&)>;

    // On the session bus, or on the bus at `address`. Gone, it leaves the bus.
    explicit FakeTrayHost(std::string address = "");
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;

    bool ready() const { return ready_; }
    void set_on_register(OnRegister hook);
    // How many items have registered so far.
    std::size_t registrations();
    // Waits (running the default main loop) for the newest item of a process among those
    // registered after the first `since`: process ids come round again within a run.
    std::optional<TrayItem> wait_for_item(pid_t pid, std::chrono::milliseconds limit,
                                          std::size_t since);
    // Waits until the process of `item` has asked this host whether a tray host is there
    // (its watch of the tray host is the only asker) and has taken the answer in: the host
    // then calls the item, which the process serves on the main loop that takes the answer,
    // after it, and waits for that reply.
    bool wait_until_heard(const TrayItem& item, std::chrono::milliseconds limit);

private:
    void run();
    static void on_method(GDBusConnection*, const char* sender, const char*, const char*,
                          const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                          gpointer self);
    static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                                 const char* property, GError**, gpointer self);

    std::string address_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TrayItem> items_;
    std::size_t host_questions_ = 0;
    OnRegister on_register_;
    bool ready_ = false;
    bool started_ = false;
};

// The tray host shared by the suite, made on first use.
FakeTrayHost& fake_tray_host();

// The menu of an item, in order, read with GetLayout; empty on error.
std::vector<MenuEntry> read_tray_menu(const TrayItem& item);
// The menu once the item serves it: the menu is exported on its own and may come a little
// after the item has registered. Empty when it does not come within `limit`.
std::vector<MenuEntry> wait_for_tray_menu(const TrayItem& item, std::chrono::milliseconds limit);
// The item's Title (its tooltip text).
std::string read_tray_title(const TrayItem& item);
// Clicks a menu entry; false when the call failed.
bool click_tray_entry(const TrayItem& item, int id);

}  // namespace tidyloom::testing
