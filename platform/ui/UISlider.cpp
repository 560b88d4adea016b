#include "platform/ui/UISlider.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/UITouch.h"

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
    m_value = std::clamp(value, m_minimum, m_maximum);
}

void UISlider::setMinimumValue(float value) {
    if (!std::isfinite(value)) return;
    m_minimum = value;
    if (m_maximum < m_minimum) m_maximum = m_minimum;
    m_value = std::clamp(m_value, m_minimum, m_maximum);
}

void UISlider::setMaximumValue(float value) {
    if (!std::isfinite(value)) return;
    m_maximum = value;
    if (m_minimum > m_maximum) m_minimum = m_maximum;
    m_value = std::clamp(m_value, m_minimum, m_maximum);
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
