#pragma once

#include <cairo.h>

#include <string>

#include "platform/core/Error.h"

namespace platform {

// Writes the surface as a PNG file, atomically: a reader never sees half a picture.
ErrorOr<void> writeSurfacePNG(cairo_surface_t* surface, const std::string& path);

}  // namespace platform
