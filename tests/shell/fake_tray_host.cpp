/*
 * Plays the desktop's side of the StatusNotifier protocol so that tests can see and click tray
 * icons. A host thread with its own GLib context and private bus connection answers registrations
 * and property reads, and stores the items under a mutex for the test's thread. The free functions
 * go the other way: they call an item over the shared session connection to read its title and
 * menu or send a click. A test typically waits for an item, then for its menu, then clicks an
 * entry by the id it read.
 */
#include "fake_tray_host.hpp"

#include <memory>

#include "gui_support.hpp"
#include "support/patience.hpp"

namespace tidyloom::testing {

namespace {

// GDBus checks incoming calls against this description before the handlers run, so on_method can
// unpack the one string argument without testing its type.
constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Opened on first use and kept for the whole process. It is separate from the host's private
// connection, which can therefore be closed without cutting off these helpers.
GDBusConnection* session_bus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

// Asks the item for its Menu property. The reply is a tuple holding a variant that holds the path,
// hence the two steps, and the text is copied before the variants that own it are released. A
// failed call gives an empty path, which the callers take as no menu.
std::string menu_path(const TrayItem& item) {
    GVariant* reply = call_bus(session_bus(), item.bus_name, item.path,
                               "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
    if (reply == nullptr) return {};
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    std::string path = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
    g_variant_unref(reply);
    return path;
}

}  // namespace

// Waits until the thread has tried to take the bus name, or kPatience has passed. Returning does
// not mean success, so check ready().
FakeTrayHost::FakeTrayHost(std::string address) : address_(std::move(address)) {
    // Started in the body, not the initialiser list: run() uses the mutex and other members
    // declared after thread_, which must exist first.
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [this] { return started_; });
}

FakeTrayHost::~FakeTrayHost() {
    if (loop_ != nullptr) {
        // The quit is handed to the host's context, since the loop belongs to that thread.
        g_main_context_invoke(
            context_, [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
    }
    // After the join the connection is closed and the bus name given up, so another host can take
    // it.
    thread_.join();
}

// Locked because on_method copies the hook on the host's thread. An empty function removes the
// hook.
void FakeTrayHost::set_on_register(OnRegister hook) {
    std::lock_guard lock(mutex_);
    on_register_ = std::move(hook);
}

void FakeTrayHost::run() {
    context_ = g_main_context_new();
    // GDBus delivers an object's calls to the context that is the thread's default at
    // registration. Pushing this one first keeps the handlers on this thread, so they answer even
    // while the test's thread is blocked.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    // Both branches give an allocated string, so one g_free serves either.
    char* address = address_.empty()
                        ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)
                        : g_strdup(address_.c_str());
    if (address != nullptr) {
        // A connection of its own rather than the shared one, so that closing it at the end
        // affects nobody else.
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
    }
    if (connection_ != nullptr) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
        // The object is exported before the name is requested, so a client that sees the name
        // appear finds the object already there.
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply != nullptr) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            // Any other result, such as 3 when the name already has an owner, leaves ready_ false
            // while the thread runs on.
            ready_ = result == 1;  // primary owner
            g_variant_unref(reply);
        }
    }
    {
        // Set after connection_ and ready_, under the lock the constructor waits with, so both are
        // visible once it sees the flag. It is set on failure too, which spares the constructor
        // the full wait.
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    if (connection_ != nullptr) {
        // Closing explicitly makes the bus drop the name now, not when the last reference happens
        // to go.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

// Runs on the host's thread for each call to the watcher object; self is the host given at
// registration.
void FakeTrayHost::on_method(GDBusConnection* connection, const char* sender, const char*,
                            const char*, const char* method, GVariant* params,
                            GDBusMethodInvocation* invocation, gpointer self) {
    auto* host = static_cast<FakeTrayHost*>(self);
    if (std::string(method) == "RegisterStatusNotifierItem") {
        const char* service = nullptr;
        g_variant_get(params, "(&s)", &service);
        TrayItem item;
        // An item may register by object path or by bus name. "/org/example/Item" sent from
        // ":1.42" gives bus name ":1.42" and that path; "org.example.Item" gives that name and the
        // path "/StatusNotifierItem".
        item.bus_name = service[0] == '/' ? sender : service;
        item.path = service[0] == '/' ? service : "/StatusNotifierItem";
        // The message carries no process id, so the bus is asked for the sender's. wait_for_item()
        // matches on it; if the question fails the id stays 0.
        GVariant* pid = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (pid != nullptr) {
            guint32 value = 0;
            g_variant_get(pid, "(u)", &value);
            item.pid = static_cast<pid_t>(value);
            g_variant_unref(pid);
        }
        // The hook is copied under the lock and called outside it, so it may use registrations()
        // or set_on_register() without a deadlock.
        OnRegister hook;
        {
            std::lock_guard lock(host->mutex_);
            hook = host->on_register_;
        }
        // At this point the item is not yet stored and its process has no answer, so
        // registrations() does not count it.
        if (hook) hook(item);
        {
            std::lock_guard lock(host->mutex_);
            host->items_.push_back(item);
        }
        host->changed_.notify_all();
        // Answered after the item is stored: a process that has its reply is already counted.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                      "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", service), nullptr);
        return;
    }
    // The other declared method, RegisterStatusNotifierHost, is accepted and has no effect.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Also runs on the host's thread. GDBus comes here for a single Get and for each readable property
// of a GetAll.
GVariant* FakeTrayHost::on_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError**, gpointer self) {
    auto* host = static_cast<FakeTrayHost*>(self);
    const std::string name = property;
    if (name == "IsStatusNotifierHostRegistered") {
        {
            // This count is what wait_until_heard() waits on, so it is raised before the value is
            // handed back.
            std::lock_guard lock(host->mutex_);
            ++host->host_questions_;
        }
        host->changed_.notify_all();
        return g_variant_new_boolean(TRUE);
    }
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    // What remains is the item list. Name and path are joined, as in ":1.42/StatusNotifierItem";
    // the builder has its type from the start, so no items gives a valid empty array.
    std::lock_guard lock(host->mutex_);
    for (const auto& item : host->items_) {
        g_variant_builder_add(&builder, "s", (item.bus_name + item.path).c_str());
    }
    return g_variant_builder_end(&builder);
}

// Items are never removed, so the count only grows. Take it before starting a process and pass it
// as `since` to wait_for_item().
std::size_t FakeTrayHost::registrations() {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::optional<TrayItem> FakeTrayHost::wait_for_item(pid_t pid, std::chrono::milliseconds limit,
                                                   std::size_t since) {
    std::optional<TrayItem> found;
    pump_until(
        [&] {
            std::lock_guard lock(mutex_);
            // Goes from newest to oldest: with 4 items and since = 2 it looks at indexes 3 and 2.
            // Counting one above the index keeps the unsigned value from wrapping when since is 0.
            for (std::size_t i = items_.size(); i > since; --i) {
                if (items_[i - 1].pid == pid) {
                    found = items_[i - 1];
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

// Blocks without running this thread's main loop, so the item must be served elsewhere, normally
// by another process. Both waits share one deadline, so together they take no longer than `limit`.
bool FakeTrayHost::wait_until_heard(const TrayItem& item, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, end, [this] { return host_questions_ > 0; })) return false;
    }
    // Held by shared pointers because the wait may time out and return while the call is still
    // under way; the late reply then still has a live object to write to.
    struct Call {
        GDBusConnection* connection;
        TrayItem item;
        int timeout_ms;
        std::mutex mutex;
        std::condition_variable changed;
        bool replied = false;
    };
    auto call = std::make_shared<Call>();
    call->connection = connection_;
    call->item = item;
    call->timeout_ms = static_cast<int>(limit.count());
    // Made on the host's thread, so that it leaves after the answer given there; the
    // bus keeps the order of one connection's messages.
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            // The pointer passed in is deleted once this function has run, so the pending reply
            // needs a heap copy of its own, which its callback takes over and frees.
            auto* held = new std::shared_ptr<Call>(*static_cast<std::shared_ptr<Call>*>(data));
            const Call& c = **held;
            // The title is not used; what counts is the round trip, whose reply shows that the
            // process has worked through its earlier messages.
            g_dbus_connection_call(
                c.connection, c.item.bus_name.c_str(), c.item.path.c_str(),
                "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), nullptr,
                G_DBUS_CALL_FLAGS_NONE, c.timeout_ms, nullptr,
                [](GObject* bus, GAsyncResult* result, gpointer answered) {
                    const std::unique_ptr<std::shared_ptr<Call>> own(static_cast<std::shared_ptr<Call>*>(answered));
                    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
                    // An error comes back as null and still counts as a reply below.
                    if (reply != nullptr) g_variant_unref(reply);
                    {
                        // Set under the lock so the waiter cannot check the flag, miss the change
                        // and then sleep through the notification.
                        std::lock_guard lock((*own)->mutex);
                        (*own)->replied = true;
                    }
                    (*own)->changed.notify_all();
                },
                held);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Call>(call), [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
    std::unique_lock lock(call->mutex);
    return call->changed.wait_until(lock, end, [&] { return call->replied; });
}

FakeTrayHost& fake_tray_host() {
    // Made on the first call, with the session bus as its address, and destroyed at process exit,
    // which stops its thread.
    static FakeTrayHost host;
    return host;
}

// Asks for the layout from the root, id 0, at full depth, with an empty name list that stands for
// all properties. Only the root's direct children become entries; submenus are not followed.
std::vector<MenuEntry> read_tray_menu(const TrayItem& item) {
    std::vector<MenuEntry> entries;
    const std::string path = menu_path(item);
    if (path.empty()) return entries;
    GVariant* reply = call_bus(session_bus(), item.bus_name, path, "com.canonical.dbusmenu",
                               "GetLayout", g_variant_new("(ii@as)", 0, -1,
                                                          g_variant_new_strv(nullptr, 0)));
    if (reply == nullptr) return entries;
    guint32 revision = 0;
    GVariant* root = nullptr;
    // The root is a tuple of id, properties and children, so index 2 below is the list of
    // children.
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // Each child is wrapped in a variant and must be unwrapped before its id and properties
        // can be read.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        MenuEntry entry;
        GVariant* props = nullptr;
        g_variant_get(child, "(i@a{sv}av)", &entry.id, &props, nullptr);
        const char* text = nullptr;
        // The lookup lends a pointer into props, so the text is copied before props is released. A
        // missing property leaves the field empty, as for an entry without a label.
        if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
        if (g_variant_lookup(props, "type", "&s", &text)) entry.type = text;
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
        entries.push_back(entry);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return entries;
}

// Reads the menu again on each try while the main loop runs. A menu without entries counts as not
// yet there, so a timeout gives an empty list.
std::vector<MenuEntry> wait_for_tray_menu(const TrayItem& item, std::chrono::milliseconds limit) {
    std::vector<MenuEntry> menu;
    pump_until(
        [&] {
            menu = read_tray_menu(item);
            return !menu.empty();
        },
        limit);
    return menu;
}

// A failed call gives an empty string, so it looks the same as an item whose title is empty.
std::string read_tray_title(const TrayItem& item) {
    GVariant* reply = call_bus(session_bus(), item.bus_name, item.path,
                               "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"));
    if (reply == nullptr) return {};
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    std::string title = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
    g_variant_unref(reply);
    return title;
}

// The id is the one read_tray_menu() put in the entry, not its position. True means the item
// answered the event; the effect of the click may come later, so wait for it separately.
bool click_tray_entry(const TrayItem& item, int id) {
    const std::string path = menu_path(item);
    if (path.empty()) return false;
    std::string error;
    GVariant* reply = call_bus(session_bus(), item.bus_name, path, "com.canonical.dbusmenu",
                               "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                               &error);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace tidyloom::testing
