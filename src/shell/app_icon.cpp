/*
 * Draws the app icon with cairo and stores it as a PNG in a folder, which is created when absent.
 * The drawn pixbuf belongs to the caller of draw_app_icon; write_icon_file releases it once it is
 * encoded. On success the folder is returned, not the path of the file.
 */
#include "shell/app_icon.hpp"

#include <gdk/gdk.h>

#include <cerrno>
#include <cmath>
#include <string_view>

#include "platform/fs.hpp"
#include "platform/path.hpp"

namespace tidyloom::shell {

GdkPixbuf* draw_app_icon(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    const double s = size;
    const double r = s * 0.2;
    // A rounded teal square with three woven bands.
    cairo_new_sub_path(cr);
    // Cairo joins each arc to the end of the one before with a straight line, so the four corners,
    // taken clockwise from the top right, also give the sides.
    cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.07, 0.47, 0.47);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.96, 0.97, 0.95);
    for (int band = 0; band < 3; ++band) {
        // At size 100 the bands start at x 22, with tops at 24, 44 and 64, widths of 56, 44 and
        // 32, and a height of 12.
        const double y = s * (0.3 + 0.2 * band);
        cairo_rectangle(cr, s * 0.22, y - s * 0.06, s * (0.56 - 0.12 * band), s * 0.12);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    // The pixbuf gets its own copy of the pixels, so the surface can be destroyed afterwards.
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

Result<std::string> write_icon_file(const std::string& folder, const std::string& name, int size) {
    // A folder that exists already is no failure, so an icon can be written into it again.
    if (Status made = platform::create_folder(folder, 0700);
        !made && made.error().os_code != EEXIST) {
        return Error{"cannot create " + folder + ": " + made.error_text(), made.error().os_code};
    }
    GdkPixbuf* icon = draw_app_icon(size);
    if (icon == nullptr) return make_error("cannot draw the icon");
    const std::string path = platform::join_path(folder, name + ".png");
    gchar* png = nullptr;
    gsize png_size = 0;
    GError* error = nullptr;
    const gboolean drawn = gdk_pixbuf_save_to_buffer(icon, &png, &png_size, "png", &error, nullptr);
    g_object_unref(icon);
    if (!drawn) {
        // Built before the GError is freed, because the message belongs to it.
        Error out = make_error(error->message);
        g_error_free(error);
        return out;
    }
    const Status written = platform::write_file_atomic(path, std::string_view(png, png_size));
    // The view passed to the write does not own the buffer, so it is freed only now, and before
    // the check so that both outcomes release it.
    g_free(png);
    if (!written) {
        return Error{"cannot write " + path + ": " + written.error_text(), written.error().os_code};
    }
    return folder;
}

}  // namespace tidyloom::shell
