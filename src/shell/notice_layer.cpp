/*
 * Turns a window into an overlay layer surface in the bottom-right corner, or answers false and
 * leaves it untouched.
 */
#include "shell/notice_layer.hpp"

#include <gtk-layer-shell.h>

namespace tidyloom::shell {

bool place_notice_as_layer(GtkWindow* window, int margin) {
    // Answers false on X11 and on Wayland compositors without the protocol.
    if (!gtk_layer_is_supported()) return false;
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, "tidyloom-notice");
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    // Two adjacent anchors put the surface in their corner; a margin takes effect only on an
    // anchored edge, so both are needed.
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_BOTTOM, TRUE);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_BOTTOM, margin);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_RIGHT, margin);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    return true;
}

}  // namespace tidyloom::shell
