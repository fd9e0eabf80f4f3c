#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

namespace sivra::platform::gtk {

// The application icon at `size` pixels square: a rounded #6B8AFE square carrying the
// product's initial in white. Caller owns the returned pixbuf.
GdkPixbuf* render_app_icon(int size);

// The same icon as ARGB32 in network byte order, the pixel format of tray icon pixmaps.
std::vector<std::uint8_t> app_icon_argb32(int size);

} // namespace sivra::platform::gtk
