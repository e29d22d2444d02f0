// Opening the display. GTK cannot place a window on a Wayland session, where the notice
// would go wherever the compositor likes: X11 through XWayland comes first where it is
// there, then Wayland (where the notice becomes a layer surface if the compositor offers
// it). GDK_BACKEND still narrows the choice.
#pragma once

#include <gdk/gdk.h>

namespace tidyloom::shell {

// Initialises GTK on the preferred display; false when no display can be opened.
bool open_display();

// True on an X11 display served by XWayland (its outputs are named "XWAYLAND…"). There the
// compositor's window manager may place new windows itself, as Weston's does.
bool on_xwayland(GdkDisplay* display);

}  // namespace tidyloom::shell
