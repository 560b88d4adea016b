#pragma once

// Navigation bars, toolbars and action sheets: the platform's chrome around the app's views.

#include <cairo.h>

#include "platform/graphics/CGGeometry.h"
#include "platform/ui/Forward.h"

namespace platform {

class BarPainter {
public:
    // Draws the view's chrome when it is a bar or an action sheet; false for other views.
    static bool draw(cairo_t* cr, UIView& view, CGRect bounds);
};

}  // namespace platform
