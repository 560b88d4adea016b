/*
 * Paints a bar as a vertical pair of colours blended into each other, with a line over the last
 * unit of its height. barLook() picks the colours: the black styles come first and ignore the
 * tint, then a tint if there is one, then a fixed blue-grey.
 */
#include "platform/ui/render/BarPainter.h"

#include <algorithm>

#include "platform/ui/UIColor.h"
#include "platform/ui/render/Painter.h"

namespace platform {

namespace {

struct BarLook {
    RGBA top, bottom, line;
};

BarLook barLook(UIBarStyle style, bool translucent, const std::shared_ptr<UIColor>& tint) {
    if (style == UIBarStyleBlack || style == UIBarStyleBlackTranslucent) {
        if (translucent) return {{0, 0, 0, 0.55}, {0, 0, 0, 0.65}, {0, 0, 0, 0.8}};
        return {{0.27, 0.27, 0.27, 1}, {0.02, 0.02, 0.02, 1}, {0, 0, 0, 1}};
    }
    if (tint) {
        const RGBA t{tint->red(), tint->green(), tint->blue(), translucent ? 0.7 : 1.0};
        // Moves a channel 45% of the way to white: 0.2 becomes 0.2 + 0.8 * 0.45 = 0.56.
        auto lighter = [](double v) { return std::min(1.0, v + (1 - v) * 0.45); };
        return {{lighter(t.r), lighter(t.g), lighter(t.b), t.a},
                t,
                {t.r * 0.6, t.g * 0.6, t.b * 0.6, 1}};
    }
    const double a = translucent ? 0.75 : 1.0;
    return {{0.69, 0.74, 0.80, a}, {0.43, 0.52, 0.64, a}, {0.18, 0.22, 0.3, 1}};
}

}  // namespace

void drawBarBackground(Painter& painter, CGRect b, UIBarStyle style, bool translucent,
                       const std::shared_ptr<UIColor>& tint) {
    const BarLook look = barLook(style, translucent, tint);
    painter.fillGradient(b, look.top, look.bottom);
    // Drawn after the gradient, which would cover it.
    painter.fillRect(CGRectMake(b.origin.x, b.origin.y + b.size.height - 1, b.size.width, 1),
                     look.line);
}

}  // namespace platform
