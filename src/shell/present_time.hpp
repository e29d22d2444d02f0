// The timestamp with which to bring a window to the front.
#pragma once

#include <gtk/gtk.h>

namespace tidyloom::shell {

// On X11 a fresh server time, so that the window manager treats a hand-over from a second
// start as the user's own request; elsewhere the current event time.
guint32 present_time(GtkWidget* window);

}  // namespace tidyloom::shell
