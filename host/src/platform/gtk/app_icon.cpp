/*
 * Paints the application icon with cairo into an ARGB32 image surface and hands it out either as a
 * GdkPixbuf or as bytes of unpremultiplied alpha, red, green and blue per pixel. Each export draws
 * a fresh surface and destroys it before returning.
 */
#include "app_icon.hpp"

#include <gdk/gdk.h>

#include <cairo.h>

namespace sivra::platform::gtk {
namespace {

// Drawing happens in a 64-unit design space scaled to the requested size: at size 32 the scale is
// 0.5, so the 14-unit corner radius becomes 7 pixels.
cairo_surface_t* draw_icon(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    const double scale = size / 64.0;
    cairo_scale(cr, scale, scale);

    const double radius = 14;
    cairo_new_sub_path(cr);
    cairo_arc(cr, 64 - radius, radius, radius, -G_PI / 2, 0);
    cairo_arc(cr, 64 - radius, 64 - radius, radius, 0, G_PI / 2);
    cairo_arc(cr, radius, 64 - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cr, radius, radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0x6B / 255.0, 0x8A / 255.0, 0xFE / 255.0);
    cairo_fill(cr);

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 36);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "S", &extents);
    // Subtracting half the ink width plus the x bearing centres the glyph's ink on x = 32; 44 is
    // the baseline.
    cairo_move_to(cr, 32 - (extents.width / 2 + extents.x_bearing), 44);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_show_text(cr, "S");

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

} // namespace

GdkPixbuf* render_app_icon(int size) {
    cairo_surface_t* surface = draw_icon(size);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

std::vector<std::uint8_t> app_icon_argb32(int size) {
    cairo_surface_t* surface = draw_icon(size);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < size; ++x) {
            // Reading whole 32-bit words and shifting finds alpha in the top byte and red, green,
            // blue below it on either byte order.
            const std::uint32_t pixel = row[x];   // native-endian, premultiplied
            const std::uint32_t alpha = pixel >> 24;
            auto channel = [&](int shift) -> std::uint8_t {
                const std::uint32_t value = (pixel >> shift) & 0xff;
                // Undoes premultiplication: a stored 64 at alpha 128 gives 64 * 255 / 128 = 127;
                // fully transparent pixels get zero channels.
                return alpha == 0 ? 0 : static_cast<std::uint8_t>(value * 255 / alpha);
            };
            // Bytes go out alpha first, then red, green and blue, whatever the host byte order.
            out.push_back(static_cast<std::uint8_t>(alpha));
            out.push_back(channel(16));
            out.push_back(channel(8));
            out.push_back(channel(0));
        }
    }
    cairo_surface_destroy(surface);
    return out;
}

} // namespace sivra::platform::gtk
