/*
 * Opens GTK's display with X11 tried before Wayland, and tells whether a display is XWayland's.
 * The backend list has to be set before GTK starts, as it is consulted when the display is opened.
 */
#include "shell/display_backend.hpp"

#include <gtk/gtk.h>

#include <string_view>

namespace tidyloom::shell {

bool open_display() {
    gdk_set_allowed_backends("x11,wayland");
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

bool on_xwayland(GdkDisplay* display) {
    if (display == nullptr || std::string_view(G_OBJECT_TYPE_NAME(display)) != "GdkX11Display") {
        return false;
    }
    GdkMonitor* monitor =
        gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
    // Only the first monitor is looked at; no monitor or no model name counts as not XWayland.
    const char* model = monitor != nullptr ? gdk_monitor_get_model(monitor) : nullptr;
    return model != nullptr && std::string_view(model).starts_with("XWAYLAND");
}

}  // namespace tidyloom::shell
