// The cairo calls snapora-image makes, forwarded to cairo loaded at the first of them. Most runs
// (the streamed resizes and grey) never draw, and loading cairo with the twenty libraries it
// needs (X11, fontconfig, freetype, ...) took 4-5 ms of CPU every run, more than a small photo's
// own work. Defined here, these keep the linker from making the tool need cairo at start; the
// app itself links cairo as usual.

#include <cairo.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The macro below defines functions with cairo's own names and signatures. Each asks cairoSymbol
// for the real address at its first call, keeps it in a static of its own and calls through it
// from then on. cairoSymbol opens the library once for all of them and looks the name up in it. A
// library or symbol that cannot be found ends the process with status 1, so a forwarder never
// calls through a null pointer.
void* cairoSymbol(const char* name) {
    // A function-local static is initialised once even when threads arrive together, so forwarders
    // first called at the same moment share one handle. It is never closed, because the addresses
    // the forwarders keep point into the library.
    static void* const library = [] {
        void* handle = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "snapora-image: cannot load cairo: %s\n", dlerror());
            std::exit(1);
        }
        return handle;
    }();
    // The lookup goes through the handle on purpose: the tool defines the same names itself, and a
    // search of the global scope could find the forwarder, which would then call itself.
    void* symbol = dlsym(library, name);
    if (!symbol) {
        std::fprintf(stderr, "snapora-image: cairo has no %s\n", name);
        std::exit(1);
    }
    return symbol;
}

}  // namespace

// The parameter and argument lists are passed with their parentheses, which keeps their commas
// inside one macro argument. The parameter list serves twice, for the function and for the pointer
// type of the cast.
#define SNAPORA_FORWARD(Result, name, parameters, arguments)                                    \
    extern "C" Result name parameters {                                                         \
        static const auto forward = reinterpret_cast<Result(*) parameters>(cairoSymbol(#name)); \
        return forward arguments;                                                               \
    }

// A cairo function newly used by the tool needs a line here as well, or the linker must take it
// from cairo itself.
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
