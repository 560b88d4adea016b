/*
 * Paints the icon as filled shapes from back to front on a 256-unit grid: tile, camera body, lens,
 * flash. Later shapes cover earlier ones, so the order of the fills matters. The surface version
 * runs the same drawing on a new pixel image.
 */
#include "platform/host/AppIcon.h"

#include <cmath>

namespace platform {

namespace {

// Cairo joins the four corner arcs with straight edges. The new sub-path stops it from also
// drawing a line from an earlier current point. Keep r within half the shorter side.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

// Expects no pending path in cr, as the first fill would paint it too.
void drawAppIcon(cairo_t* cr, double size) {
    cairo_save(cr);
    cairo_scale(cr, size / 256.0, size / 256.0);

    // Ground: a deep blue tile, lighter at the top, with a little margin as desktop icons have.
    cairo_pattern_t* ground = cairo_pattern_create_linear(0, 16, 0, 240);
    cairo_pattern_add_color_stop_rgb(ground, 0, 0.20, 0.45, 0.80);
    cairo_pattern_add_color_stop_rgb(ground, 1, 0.08, 0.20, 0.45);
    roundedRect(cr, 16, 16, 224, 224, 44);
    cairo_set_source(cr, ground);
    cairo_fill(cr);
    // The context keeps its own reference to the pattern, so ours can be dropped.
    cairo_pattern_destroy(ground);

    // The camera body with its viewfinder hump.
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.98);
    roundedRect(cr, 44, 84, 168, 116, 20);
    cairo_fill(cr);
    // Ends at y 96, below the body's top at 84, so no gap shows.
    roundedRect(cr, 92, 66, 72, 30, 10);
    cairo_fill(cr);

    // The lens: a dark ring and a blue glass, with a highlight.
    cairo_arc(cr, 128, 142, 44, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.12, 0.14, 0.18);
    cairo_fill(cr);
    // The bright centre sits up and left of the lens, under the highlight.
    cairo_pattern_t* glass = cairo_pattern_create_radial(116, 130, 4, 128, 142, 32);
    cairo_pattern_add_color_stop_rgb(glass, 0, 0.55, 0.75, 1.0);
    cairo_pattern_add_color_stop_rgb(glass, 1, 0.10, 0.30, 0.60);
    cairo_arc(cr, 128, 142, 32, 0, 2 * M_PI);
    cairo_set_source(cr, glass);
    cairo_fill(cr);
    cairo_pattern_destroy(glass);
    cairo_arc(cr, 116, 130, 8, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    cairo_fill(cr);

    // The flash.
    cairo_arc(cr, 184, 104, 9, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1.0, 0.78, 0.20);
    cairo_fill(cr);

    cairo_restore(cr);
}

// The margin stays transparent. If creation fails, cairo returns a surface in an error state, not
// null.
cairo_surface_t* createAppIconSurface(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    drawAppIcon(cr, size);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

}  // namespace platform
