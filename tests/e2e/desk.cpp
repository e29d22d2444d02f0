// The end-to-end tests' view of the desktop: a StatusNotifier host that reads and clicks
// the program's tray menu, the program's windows on the X display, and pictures of the
// whole screen. Commands come one a line on standard input; each gets one JSON line back.
//
//   item PID              wait for the tray item of process PID
//   menu PID              its menu entries [{id, label, type}]
//   title PID             its title (tooltip)
//   click PID INDEX       click the INDEX-th menu entry (separators count)
//   window PID TITLE...   the process's top-level window with that title: where it is,
//                         whether it is viewable and whether it is the active window
//   close PID TITLE...    ask that window to close (as its close button does)
//   iconify PID TITLE...  ask the window manager to minimise it
//   screen FILE           a PNG of the whole screen
//   workarea              the work area of the first monitor
//   probe PID TITLE...    start pinging that window (see ping_probe.hpp)
//   probe-stop            stop, and the figures: {longest_ms, unqueued_ms, reference_ms, answers}
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_tray_host.hpp"
#include "gui_support.hpp"
#include "ping_probe.hpp"
#include "x_windows.hpp"

namespace tidyloom::testing {
// The shell tests' own flag; this program has a display or it does not start.
bool gui_available() { return true; }
}  // namespace tidyloom::testing

namespace {

using nlohmann::json;
using namespace tidyloom::testing;

json describe_window(Display* d, Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) == 0) return {{"found", false}};
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    const auto active = x_window_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return {{"found", true},      {"x", x},
            {"y", y},             {"width", a.width},
            {"height", a.height}, {"viewable", a.map_state == IsViewable},
            {"active", active && *active == w}};
}

// Asks the window to close, as its title bar's close button does.
void close_window(Display* d, Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &event);
    XFlush(d);
}

json window_command(const std::string& command, pid_t pid, const std::string& title) {
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const std::optional<Window> w = x_find_window(d, pid, title);
    if (command == "window") return w ? describe_window(d, *w) : json{{"found", false}};
    if (!w) return {{"error", "no window " + title}};
    if (command == "close") {
        close_window(d, *w);
    } else {
        XIconifyWindow(d, *w, DefaultScreen(d));
        XFlush(d);
    }
    return {{"ok", true}};
}

// Windows come and go while they are looked at: an error about a window that is gone
// means it is not there.
json trapped_window_command(const std::string& command, pid_t pid, const std::string& title) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    json out = window_command(command, pid, title);
    gdk_x11_display_error_trap_pop_ignored(display);
    return out;
}

json screenshot(const std::string& file) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                    gdk_window_get_height(root));
    if (picture == nullptr) return {{"error", "no picture of the screen"}};
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(picture, file.c_str(), "png", &error, nullptr) != FALSE;
    g_object_unref(picture);
    if (!saved) {
        json out = {{"error", error != nullptr ? error->message : "not saved"}};
        if (error != nullptr) g_error_free(error);
        return out;
    }
    return {{"ok", true}};
}

json workarea() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {{"x", area.x}, {"y", area.y}, {"width", area.width}, {"height", area.height}};
}

class Desk {
public:
    json run(const std::string& line) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        pid_t pid = 0;
        if (command == "screen") {
            std::string file;
            std::getline(in >> std::ws, file);
            return screenshot(file);
        }
        if (command == "workarea") return workarea();
        if (command == "probe-stop") {
            const PingProbe::Figures figures = probe_.stop();
            return {{"longest_ms", figures.longest_ms},
                    {"unqueued_ms", figures.unqueued_ms},
                    {"reference_ms", figures.reference_ms},
                    {"answers", figures.answers}};
        }
        in >> pid;
        if (command == "probe") {
            std::string title;
            std::getline(in >> std::ws, title);
            return start_probe(pid, title);
        }
        if (command == "window" || command == "close" || command == "iconify") {
            std::string title;
            std::getline(in >> std::ws, title);
            return trapped_window_command(command, pid, title);
        }
        const std::optional<TrayItem> item = item_of(pid);
        if (!item) return {{"error", "no tray item of process " + std::to_string(pid)}};
        if (command == "item") return {{"bus", item->bus_name}, {"path", item->path}};
        if (command == "title") return {{"title", read_tray_title(*item)}};
        const std::vector<MenuEntry> menu = wait_for_tray_menu(*item, kPatience);
        if (command == "menu") {
            json entries = json::array();
            for (const MenuEntry& e : menu) {
                entries.push_back({{"id", e.id}, {"label", e.label}, {"type", e.type}});
            }
            return {{"entries", entries}};
        }
        if (command == "click") {
            std::size_t index = 0;
            in >> index;
            if (index >= menu.size()) return {{"error", "no such menu entry"}};
            if (!click_tray_entry(*item, menu[index].id)) return {{"error", "click failed"}};
            return {{"ok", true}};
        }
        return {{"error", "unknown command " + command}};
    }

private:
    std::optional<TrayItem> item_of(pid_t pid) {
        return fake_tray_host().wait_for_item(pid, kPatience, 0);
    }

    json start_probe(pid_t pid, const std::string& title) {
        Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        const std::optional<Window> w = x_find_window(d, pid, title);
        if (!w) return {{"error", "no window " + title}};
        probe_.stop();
        if (!probe_.start(*w, pid)) return {{"error", "cannot open the display"}};
        return {{"ok", true}};
    }

    PingProbe probe_;
};

}  // namespace

int main(int argc, char** argv) {
    // The probe talks to the display from a thread of its own.
    XInitThreads();
    if (!gtk_init_check(&argc, &argv)) {
        std::cerr << "no display\n";
        return 1;
    }
    if (!fake_tray_host().ready()) {
        std::cerr << "could not own org.kde.StatusNotifierWatcher\n";
        return 1;
    }
    std::cout << json{{"ready", true}}.dump() << std::endl;
    Desk desk;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        std::cout << desk.run(line).dump() << std::endl;
    }
    return 0;
}
