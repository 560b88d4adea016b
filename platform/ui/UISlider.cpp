/*
 * Keeps a value between a minimum and a maximum, draws it as a knob on a track and lets a drag
 * change it. The public setters go through setRange, which keeps the three numbers consistent.
 * thumbCenterForValue turns a value into a position, and valueForThumbX turns a position back into
 * a value, rounded to a step by dragValue. A drag starts in beginTrackingWithTouch, whose grab
 * offset and starting value the later tracking calls use. Only the tracking methods send
 * UIControlEventValueChanged; setting a value from code does not.
 */
#include "platform/ui/UISlider.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

using platform::kTrackBlue;
using platform::RGBA;

namespace {
// Points around the thumb, on each side, where a touch still grabs it.
constexpr CGFloat kGrabMargin = 10;
}

const ClassInfo& UISlider::classInfo() {
    static const ClassInfo info = ClassBuilder<UISlider, UIControl>("UISlider").creatable().build();
    return info;
}

template <>
const platform::ClassRegistration<UISlider> platform::ClassRegistration<UISlider>::entry =
    platform::ClassRegistration<UISlider>()
        .property("minimumValue", &UISlider::setMinimumValue)
        .property("maximumValue", &UISlider::setMaximumValue)
        .property("value", &UISlider::setValue)
        .property("continuous", &UISlider::setContinuous)
        .dump("value", &UISlider::value)
        .trait<platform::AccessibilityFacts>([](const UISlider& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::Slider;
            d.hidesSubviews = true;
            d.states.add(platform::AccessibleState::Horizontal);
            d.value = platform::AccessibleRange{v.minimumValue(), v.maximumValue(), v.value(), 0};
        });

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
    // A minimum above the maximum pulls the maximum along: with 0 to 1, setting the minimum to 5
    // gives the range 5 to 5 and the value 5.
    setRange(value, std::max(m_maximum, value), m_value);
}

void UISlider::setMaximumValue(float value) {
    if (!std::isfinite(value)) return;
    setRange(std::min(m_minimum, value), value, m_value);
}

void UISlider::setRange(float minimum, float maximum, float value) {
    // std::clamp needs minimum <= maximum; the callers order the two and reject non-finite input
    // before they get here.
    value = std::clamp(value, minimum, maximum);
    if (minimum == m_minimum && maximum == m_maximum && value == m_value) return;
    m_minimum = minimum;
    m_maximum = maximum;
    m_value = value;
    setNeedsDisplay();
}

void UISlider::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    const CGRect b = shown.bounds;
    const double midY = b.origin.y + b.size.height / 2;
    const double left = b.origin.x + kThumbWidth / 2;
    const double right = b.origin.x + b.size.width - kThumbWidth / 2;
    const CGPoint thumb = thumbCenterForValue(m_value);
    // The thumb is computed from bounds() but the track from the bounds being shown, so the clamp
    // keeps the knob on the drawn track. The inner max keeps the limits ordered when the view is
    // narrower than the thumb.
    const double tx = std::clamp<double>(thumb.x, left, std::max(left, right));
    const double track = 9;
    if (right > left) {
        painter.roundedRect(CGRectMake(CGFloat(left - 3), CGFloat(midY - track / 2),
                                       CGFloat(right - left + 6), CGFloat(track)),
                            track / 2);
        painter.fillAndStroke(RGBA{0.94, 0.94, 0.94, 1}, RGBA{0.55, 0.55, 0.55, 1});
        painter.fillRoundedRect(CGRectMake(CGFloat(left - 3), CGFloat(midY - track / 2),
                                           CGFloat(tx - left + 3), CGFloat(track)),
                                track / 2, kTrackBlue);
    }
    const double r = kThumbWidth / 2;
    painter.fillCircle(CGPointMake(CGFloat(tx), CGFloat(midY + 1)), r, RGBA{0, 0, 0, 0.25});
    const double knob = r - 0.5;
    painter.drawKnob(
        CGRectMake(CGFloat(tx - knob), CGFloat(midY - knob), CGFloat(2 * knob), CGFloat(2 * knob)),
        knob);
}

CGPoint UISlider::thumbCenterForValue(float value) const {
    const CGRect b = bounds();
    const float range = m_maximum - m_minimum;
    // An empty range puts the thumb at the left end instead of dividing by zero. In a range of 0
    // to 10, the value 2.5 gives 0.25, a quarter of the way along the thumb's travel.
    const float t = range > 0 ? (std::clamp(value, m_minimum, m_maximum) - m_minimum) / range : 0;
    const CGFloat track = std::max<CGFloat>(b.size.width - kThumbWidth, 0);
    return CGPointMake(b.origin.x + kThumbWidth / 2 + t * track, b.origin.y + b.size.height / 2);
}

CGRect UISlider::thumbRect() const {
    const CGPoint c = thumbCenterForValue(m_value);
    // At least as high as the thumb is wide, so a flat slider can still be grabbed.
    const CGFloat h = std::max<CGFloat>(bounds().size.height, kThumbWidth);
    return CGRectMake(c.x - kThumbWidth / 2, c.y - h / 2, kThumbWidth, h);
}

namespace {

// The power of ten of a drag's step; nothing for an empty range.
std::optional<int> stepExponent(float minimum, float maximum) {
    const double range = static_cast<double>(maximum) - minimum;
    if (!(range > 0) || !std::isfinite(range)) return std::nullopt;
    // Gives at least 10,000 steps over the range: a range of 10 has the logarithm 1 and the
    // exponent -3, a step of 0.001; a range of 1 gives -4, a step of 0.0001.
    return static_cast<int>(std::floor(std::log10(range))) - 4;
}

}  // namespace

double UISlider::dragStep() const {
    const auto exponent = stepExponent(m_minimum, m_maximum);
    return exponent ? std::pow(10.0, *exponent) : 0.0;
}

float UISlider::dragValue(double value) const {
    if (!std::isfinite(value)) return m_value;
    if (const auto exponent = stepExponent(m_minimum, m_maximum)) {
        // Through the power of ten, which is exact, so that a step of 0.001 gives for 6.49 the
        // double nearest 6.49, as a script's "6.49" reads.
        const double power = std::pow(10.0, std::abs(*exponent));
        value =
            *exponent < 0 ? std::round(value * power) / power : std::round(value / power) * power;
    }
    // Rounding can pass a limit that is not a multiple of the step: with 0 to 10.0006, the top
    // rounds to 10.001 and is brought back.
    return std::clamp(static_cast<float>(value), m_minimum, m_maximum);
}

float UISlider::valueForThumbX(CGFloat x) const {
    const CGRect b = bounds();
    const CGFloat track = b.size.width - kThumbWidth;
    // A view no wider than the thumb leaves it no room to travel, and the division below needs a
    // positive track.
    if (track <= 0) return m_minimum;
    const double t = std::clamp((x - b.origin.x - kThumbWidth / 2) / track, 0.0f, 1.0f);
    return dragValue(m_minimum + t * (static_cast<double>(m_maximum) - m_minimum));
}

bool UISlider::beginTrackingWithTouch(UITouch& touch, UIEvent*) {
    const CGPoint p = touch.locationInView(this);
    if (!CGRectContainsPoint(CGRectInset(thumbRect(), -kGrabMargin, -kGrabMargin), p)) return false;
    m_dragging = true;
    // Keeps the thumb from jumping under the finger: grabbed at 104 with its centre at 100, it has
    // its centre at 106 when the finger reaches 110, before rounding.
    m_grabOffset = p.x - thumbCenterForValue(m_value).x;
    // Lets a slider that is not continuous tell at the end whether the drag changed anything.
    m_valueAtStart = m_value;
    return true;
}

bool UISlider::continueTrackingWithTouch(UITouch& touch, UIEvent*) {
    if (!m_dragging) return false;
    const float value = valueForThumbX(touch.locationInView(this).x - m_grabOffset);
    // Moves that round to the same value send no action.
    if (value != m_value) {
        m_value = value;
        if (m_continuous) sendActionsForControlEvents(UIControlEventValueChanged);
    }
    return true;
}

void UISlider::endTrackingWithTouch(UITouch& touch, UIEvent* event) {
    if (!m_dragging) return;
    // Takes in the final finger position first; a continuous slider reports that change from
    // inside this call, so the check below covers only the other kind.
    continueTrackingWithTouch(touch, event);
    m_dragging = false;
    if (!m_continuous && m_value != m_valueAtStart)
        sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISlider::cancelTrackingWithEvent(UIEvent*) {
    // Cancelling keeps the value dragged to so far, so a slider that is not continuous still has
    // to report it if it differs from the start.
    if (m_dragging && !m_continuous && m_value != m_valueAtStart)
        sendActionsForControlEvents(UIControlEventValueChanged);
    m_dragging = false;
}
