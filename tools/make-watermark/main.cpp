// make-watermark OUT.png: the application's watermark, the word "Snapora" in white with a dark
// outline on a transparent 200 x 48 picture, so it reads on light and dark photos alike.

#include <cairo.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-watermark OUT.png\n");
        return 2;
    }
    constexpr int kWidth = 200;
    constexpr int kHeight = 48;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 36);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "Snapora", &extents);
    const double x = (kWidth - extents.width) / 2 - extents.x_bearing;
    const double y = (kHeight - extents.height) / 2 - extents.y_bearing;

    cairo_move_to(cr, x, y);
    cairo_text_path(cr, "Snapora");
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 4);
    cairo_set_source_rgba(cr, 0.1, 0.1, 0.12, 0.85);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill(cr);

    cairo_surface_flush(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "make-watermark: %s: %s\n", argv[1], cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
