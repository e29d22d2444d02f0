// The program's icon, drawn in code: the default window icon and the tray icon.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "platform/result.hpp"

namespace tidyloom::shell {

// A new square icon of `size` pixels; the caller owns the reference.
GdkPixbuf* draw_app_icon(int size);

// Writes the icon as "<folder>/<name>.png" (whole or not at all), creating the folder
// with mode 0700. Returns the folder, for use as an icon theme path.
Result<std::string> write_icon_file(const std::string& folder, const std::string& name, int size);

}  // namespace tidyloom::shell
