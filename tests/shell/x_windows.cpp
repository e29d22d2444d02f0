/*
 * Walks a display's window tree from the root and picks the window that belongs to a given process
 * and carries a given title. The search first flattens the tree into a list, then tests each
 * entry's properties with the same helpers that serve single reads. Property data is allocated by
 * Xlib and freed here once its value has been copied out, so callers have nothing to release.
 */
#include "x_windows.hpp"

#include <X11/Xatom.h>

#include <vector>

namespace tidyloom::testing {

namespace {

// Lists a window before its descendants, so the root comes first. A window whose children cannot
// be queried stays in the list without them.
void collect(Display* d, Window w, std::vector<Window>& out) {
    out.push_back(w);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return;
    for (unsigned int i = 0; i < n; ++i) collect(d, children[i], out);
    if (children != nullptr) XFree(children);
}

}  // namespace

std::optional<unsigned long> x_window_property(Display* d, Window w, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, type, &actual, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<unsigned long> value;
    // Xlib hands over format-32 items as C longs, 8 bytes each where long has 64 bits, so the cast
    // must not become a 32-bit type.
    if (count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
}

std::string x_window_title(Display* d, Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length limit counts 32-bit units: 256 allows up to 1024 bytes of title, and a longer one
    // comes back cut.
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(d, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

namespace {

bool has_property(Display* d, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A missing property still makes the call return Success; the actual type None is what tells
    // that it is absent.
    const bool found = XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False,
                                          AnyPropertyType, &type, &format, &count, &after,
                                          &data) == Success &&
                       type != None;
    if (data != nullptr) XFree(data);
    return found;
}

}  // namespace

std::optional<Window> x_find_window(Display* d, pid_t pid, const std::string& title) {
    std::vector<Window> all;
    collect(d, DefaultRootWindow(d), all);
    for (Window w : all) {
        const auto owner = x_window_property(d, w, "_NET_WM_PID", XA_CARDINAL);
        if (!owner || static_cast<pid_t>(*owner) != pid || x_window_title(d, w) != title) continue;
        // GTK's client leader carries the program's pid and name too, but is never shown:
        // it names itself as the leader.
        if (x_window_property(d, w, "WM_CLIENT_LEADER", XA_WINDOW) == w) continue;
        // With no tray host the tray library falls back to an XEmbed icon, a window of the
        // program's name too, waiting for a tray to embed it.
        if (has_property(d, w, "_XEMBED_INFO")) continue;
        return w;
    }
    return std::nullopt;
}

}  // namespace tidyloom::testing
