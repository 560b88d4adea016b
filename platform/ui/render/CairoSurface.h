#pragma once

// One owner of a cairo surface: the surface is destroyed with its holder.

#include <cairo.h>

#include <memory>

namespace platform {

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

}  // namespace platform
