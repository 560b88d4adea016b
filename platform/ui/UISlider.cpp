#include "platform/ui/UISlider.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/UITouch.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"
#include "platform/ui/render/Painter.h"

using platform::kTrackBlue;
using platform::RGBA;

namespace {
constexpr CGFloat kGrabMargin = 10;
}

const ClassInfo& UISlider::classInfo() {
    static const ClassInfo info = ClassBuilder<UISlider, UIControl>("UISlider").creatable().build();
    return info;
}

UISlider::UISlider() = default;
UISlider::UISlider(CGRect frame) : UIControl(frame) {}

std::shared_ptr<UISlider> UISlider::create() { return std::shared_ptr<UISlider>(new UISlider); }

std::shared_ptr<UISlider> UISlider::create(CGRect frame) {
    return std::shared_ptr<UISlider>(new UISlider(frame));
}

void UISlider::setValue(float value, bool) {
    if (!std::isfinite(value)) return;
    setRange(m_minimum, m_maximum, value);
}

void UISlider::setMinimumValue(float value) {
    if (!std::isfinite(value)) return;
    setRange(value, std::max(m_maximum, value), m_value);
}

void UISlider::setMaximumValue(float value) {
    if (!std::isfinite(value)) return;
    setRange(std::min(m_minimum, value), value, m_value);
}

void UISlider::setRange(float minimum, float maximum, float value) {
    value = std::clamp(value, minimum, maximum);
    if (minimum == m_minimum && maximum == m_maximum && value == m_value) return;
    m_minimum = minimum;
    m_maximum = maximum;
    m_value = value;
    setNeedsDisplay();
}

void UISlider::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    cairo_t* cr = painter.context();
    const CGRect b = shown.bounds;
    const double midY = b.origin.y + b.size.height / 2;
    const double left = b.origin.x + kThumbWidth / 2;
    const double right = b.origin.x + b.size.width - kThumbWidth / 2;
    const CGPoint thumb = thumbCenterForValue(m_value);
    const double tx = std::clamp<double>(thumb.x, left, std::max(left, right));
    const double track = 9;
    if (right > left) {
        painter.roundedRect(CGRectMake(CGFloat(left - 3), CGFloat(midY - track / 2),
                                       CGFloat(right - left + 6), CGFloat(track)),
                            track / 2);
        painter.fillAndStroke(RGBA{0.94, 0.94, 0.94, 1}, RGBA{0.55, 0.55, 0.55, 1});
        painter.roundedRect(CGRectMake(CGFloat(left - 3), CGFloat(midY - track / 2),
                                       CGFloat(tx - left + 3), CGFloat(track)),
                            track / 2);
        painter.setColor(kTrackBlue);
        cairo_fill(cr);
    }
    const double r = kThumbWidth / 2;
    cairo_arc(cr, tx, midY + 1, r, 0, 2 * M_PI);
    painter.setColor(RGBA{0, 0, 0, 0.25});
    cairo_fill(cr);
    cairo_arc(cr, tx, midY, r - 0.5, 0, 2 * M_PI);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, midY - r, 0, midY + r);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.82, 0.82, 0.82);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    painter.setColor(RGBA{0.5, 0.5, 0.5, 1});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

CGPoint UISlider::thumbCenterForValue(float value) const {
    const CGRect b = bounds();
    const float range = m_maximum - m_minimum;
    const float t = range > 0 ? (std::clamp(value, m_minimum, m_maximum) - m_minimum) / range : 0;
    const CGFloat track = std::max<CGFloat>(b.size.width - kThumbWidth, 0);
    return CGPointMake(b.origin.x + kThumbWidth / 2 + t * track, b.origin.y + b.size.height / 2);
}

CGRect UISlider::thumbRect() const {
    const CGPoint c = thumbCenterForValue(m_value);
    const CGFloat h = std::max<CGFloat>(bounds().size.height, kThumbWidth);
    return CGRectMake(c.x - kThumbWidth / 2, c.y - h / 2, kThumbWidth, h);
}

float UISlider::valueForThumbX(CGFloat x) const {
    const CGRect b = bounds();
    const CGFloat track = b.size.width - kThumbWidth;
    if (track <= 0) return m_minimum;
    const double t = std::clamp((x - b.origin.x - kThumbWidth / 2) / track, 0.0f, 1.0f);
    return static_cast<float>(m_minimum + t * (static_cast<double>(m_maximum) - m_minimum));
}

bool UISlider::beginTrackingWithTouch(UITouch& touch, UIEvent*) {
    const CGPoint p = touch.locationInView(this);
    if (!CGRectContainsPoint(CGRectInset(thumbRect(), -kGrabMargin, -kGrabMargin), p)) return false;
    m_dragging = true;
    m_grabOffset = p.x - thumbCenterForValue(m_value).x;
    m_valueAtStart = m_value;
    return true;
}

bool UISlider::continueTrackingWithTouch(UITouch& touch, UIEvent*) {
    if (!m_dragging) return false;
    const float value = valueForThumbX(touch.locationInView(this).x - m_grabOffset);
    if (value != m_value) {
        m_value = value;
        if (m_continuous) sendActionsForControlEvents(UIControlEventValueChanged);
    }
    return true;
}

void UISlider::endTrackingWithTouch(UITouch& touch, UIEvent* event) {
    if (!m_dragging) return;
    continueTrackingWithTouch(touch, event);
    m_dragging = false;
    if (!m_continuous && m_value != m_valueAtStart)
        sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISlider::cancelTrackingWithEvent(UIEvent*) {
    if (m_dragging && !m_continuous && m_value != m_valueAtStart)
        sendActionsForControlEvents(UIControlEventValueChanged);
    m_dragging = false;
}

namespace {

[[maybe_unused]] const bool kAccessible = platform::registerAccessibility<UISlider>(
    [](const UISlider& v, platform::AccessibleDescription& d) {
        d.role = platform::AccessibleRole::Slider;
        d.hidesSubviews = true;
        d.states.add(platform::AccessibleState::Horizontal);
        d.value = platform::AccessibleRange{v.minimumValue(), v.maximumValue(), v.value(), 0};
    });

}  // namespace
