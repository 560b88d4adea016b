/*
 * Keeps one level and paints it as a bar: setLevel bounds the value and asks for a redraw, and
 * draw works out width and colour from the stored level.
 */
#include "platform/host/PanelMeterView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/render/Painter.h"

namespace platform {

const ClassInfo& PanelMeterView::classInfo() {
    static const ClassInfo info = ClassBuilder<PanelMeterView, UIView>("PanelMeterView").build();
    return info;
}

template <>
const ClassRegistration<PanelMeterView> ClassRegistration<PanelMeterView>::entry =
    ClassRegistration<PanelMeterView>().dump("value", &PanelMeterView::level);

std::shared_ptr<PanelMeterView> PanelMeterView::create(CGRect frame) {
    return std::shared_ptr<PanelMeterView>(new PanelMeterView(frame));
}

void PanelMeterView::setLevel(double level) {
    // Infinity counts as not finite too, so it gives 0 and not a full bar.
    level = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    // Steps a pixel cannot show are not drawn.
    if (std::fabs(level - m_level) < 0.005) return;
    // Dropped steps leave the old level in place, so slow changes add up: from 0.500, 0.503 is
    // dropped but 0.506 is taken.
    m_level = level;
    setNeedsDisplayInPlace();
}

void PanelMeterView::draw(Painter& painter, const ViewPresentation& shown) const {
    const CGRect b = shown.bounds;
    painter.fillRect(b, RGBA{0.22, 0.22, 0.24, 1});
    const RGBA colour = m_level >= 0.9   ? RGBA{0.9, 0.2, 0.15, 1}
                        : m_level >= 0.7 ? RGBA{0.95, 0.8, 0.2, 1}
                                         : RGBA{0.3, 0.8, 0.35, 1};
    painter.fillRect(
        CGRectMake(b.origin.x, b.origin.y, CGFloat(b.size.width * m_level), b.size.height), colour);
}

}  // namespace platform
