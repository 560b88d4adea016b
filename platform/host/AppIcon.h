#pragma once

// The application's icon, drawn with cairo: the window shows it, and the build writes it as the
// desktop's PNG and SVG icons (tools/make-icon).

#include <cairo.h>

namespace platform {

// Draws the icon into the square (0, 0) - (size, size) of cr's user space.
void drawAppIcon(cairo_t* cr, double size);

// A new ARGB32 image surface of size x size pixels holding the icon; the caller destroys it.
cairo_surface_t* createAppIconSurface(int size);

}  // namespace platform
