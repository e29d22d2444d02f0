// The notice window on a Wayland session, where a client cannot place its own windows: as a
// layer surface (the layer-shell protocol) where the compositor offers it, pinned 24 px in
// from the bottom-right corner and taking no keyboard focus. Elsewhere the compositor places it.
#pragma once

#include <gtk/gtk.h>

namespace tidyloom::shell {

// Before the window is realized. True when the window became a layer surface; false on
// other displays (X11) and on compositors without layer-shell.
bool place_notice_as_layer(GtkWindow* window, int margin);

}  // namespace tidyloom::shell
