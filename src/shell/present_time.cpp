/*
 * Gives the time for raising a window; one not yet realized, having no GdkWindow, gets
 * GDK_CURRENT_TIME even on X11.
 */
#include "shell/present_time.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tidyloom::shell {

guint32 present_time(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
#else
    (void)window;
#endif
    return GDK_CURRENT_TIME;
}

}  // namespace tidyloom::shell
