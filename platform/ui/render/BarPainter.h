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
    // The title colour of an action sheet's dark buttons (destructive, cancel), whose
    // labels would otherwise keep the light buttons' colour; false for other labels.
    static bool isTitleOnDarkSheetButton(const UILabel& label);
};

}  // namespace platform
