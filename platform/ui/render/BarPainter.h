#pragma once

// The look navigation bars and toolbars share: a gradient for the bar's style and tint, and
// a line along its bottom edge.

#include <memory>

#include "platform/graphics/CGGeometry.h"
#include "platform/ui/Forward.h"
#include "platform/ui/UINavigationBar.h"

namespace platform {

class Painter;

void drawBarBackground(Painter& painter, CGRect bounds, UIBarStyle style, bool translucent,
                       const std::shared_ptr<UIColor>& tint);

}  // namespace platform
