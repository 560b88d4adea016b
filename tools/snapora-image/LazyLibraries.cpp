// The calls snapora-image makes into cairo and GLib, forwarded to the library loaded at the first
// of them. Most runs (the streamed resizes and grey) never draw nor look for the pictures
// folder, and loading cairo with the twenty libraries it needs (X11, fontconfig, freetype, ...)
// took 4-5 ms of CPU every run, GLib another 0.7 ms: more than a small photo's own work.
// Defined here, these keep the linker from making the tool need either library at start; the
// app itself links them as usual.

#include <cairo.h>
#include <dlfcn.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* openLibrary(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "snapora-image: cannot load %s: %s\n", library, dlerror());
        std::exit(1);
    }
    return handle;
}

void* symbolOf(void* handle, const char* library, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        std::fprintf(stderr, "snapora-image: %s has no %s\n", library, name);
        std::exit(1);
    }
    return symbol;
}

// Function-local statics: opened once, safely from any thread, as each forwarder looks its
// function up once.
void* cairoSymbol(const char* name) {
    static void* const handle = openLibrary("libcairo.so.2");
    return symbolOf(handle, "libcairo.so.2", name);
}

void* glibSymbol(const char* name) {
    static void* const handle = openLibrary("libglib-2.0.so.0");
    return symbolOf(handle, "libglib-2.0.so.0", name);
}

}  // namespace

#define SNAPORA_FORWARD_FROM(lookup, Result, name, parameters, arguments)                  \
    extern "C" Result name parameters {                                                    \
        static const auto forward = reinterpret_cast<Result(*) parameters>(lookup(#name)); \
        return forward arguments;                                                          \
    }

#define SNAPORA_FORWARD(...) SNAPORA_FORWARD_FROM(cairoSymbol, __VA_ARGS__)

SNAPORA_FORWARD(cairo_t*, cairo_create, (cairo_surface_t * target), (target))
SNAPORA_FORWARD(void, cairo_destroy, (cairo_t * cr), (cr))
SNAPORA_FORWARD(void, cairo_fill, (cairo_t * cr), (cr))
SNAPORA_FORWARD(cairo_surface_t*, cairo_image_surface_create,
                (cairo_format_t format, int width, int height), (format, width, height))
SNAPORA_FORWARD(cairo_surface_t*, cairo_image_surface_create_for_data,
                (unsigned char* data, cairo_format_t format, int width, int height, int stride),
                (data, format, width, height, stride))
SNAPORA_FORWARD(unsigned char*, cairo_image_surface_get_data, (cairo_surface_t * surface),
                (surface))
SNAPORA_FORWARD(int, cairo_image_surface_get_stride, (cairo_surface_t * surface), (surface))
SNAPORA_FORWARD(void, cairo_matrix_init,
                (cairo_matrix_t * matrix, double xx, double yx, double xy, double yy, double x0,
                 double y0),
                (matrix, xx, yx, xy, yy, x0, y0))
SNAPORA_FORWARD(cairo_pattern_t*, cairo_pattern_create_for_surface, (cairo_surface_t * surface),
                (surface))
SNAPORA_FORWARD(void, cairo_pattern_destroy, (cairo_pattern_t * pattern), (pattern))
SNAPORA_FORWARD(void, cairo_pattern_set_extend, (cairo_pattern_t * pattern, cairo_extend_t extend),
                (pattern, extend))
SNAPORA_FORWARD(void, cairo_pattern_set_filter, (cairo_pattern_t * pattern, cairo_filter_t filter),
                (pattern, filter))
SNAPORA_FORWARD(void, cairo_rectangle,
                (cairo_t * cr, double x, double y, double width, double height),
                (cr, x, y, width, height))
SNAPORA_FORWARD(void, cairo_set_antialias, (cairo_t * cr, cairo_antialias_t antialias),
                (cr, antialias))
SNAPORA_FORWARD(void, cairo_set_matrix, (cairo_t * cr, const cairo_matrix_t* matrix), (cr, matrix))
SNAPORA_FORWARD(void, cairo_set_operator, (cairo_t * cr, cairo_operator_t op), (cr, op))
SNAPORA_FORWARD(void, cairo_set_source, (cairo_t * cr, cairo_pattern_t* source), (cr, source))
SNAPORA_FORWARD(void, cairo_set_source_rgba,
                (cairo_t * cr, double red, double green, double blue, double alpha),
                (cr, red, green, blue, alpha))
SNAPORA_FORWARD(void, cairo_surface_destroy, (cairo_surface_t * surface), (surface))
SNAPORA_FORWARD(void, cairo_surface_flush, (cairo_surface_t * surface), (surface))
SNAPORA_FORWARD(void, cairo_surface_mark_dirty, (cairo_surface_t * surface), (surface))
SNAPORA_FORWARD(cairo_status_t, cairo_surface_status, (cairo_surface_t * surface), (surface))

SNAPORA_FORWARD_FROM(glibSymbol, const gchar*, g_get_user_special_dir, (GUserDirectory directory),
                     (directory))
