/*
 * Draws a two-state switch and flips it when a touch ends inside. The flag m_on is the whole
 * state: setOn writes it and asks for a redraw, draw picks the colours, the word and the knob's
 * side from it, and endTrackingWithTouch goes through setOn before it notifies the control's
 * targets. Both constructors discard the size they are given, so a caller chooses just the
 * position.
 */
#include "platform/ui/UISwitch.h"

#include <algorithm>

#include "platform/core/Localization.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

using platform::RGBA;

namespace {
// The platform's switch has one size.
constexpr CGFloat kWidth = 94, kHeight = 27;
// Keeps the origin and replaces the size: a frame of 10, 20, 200, 50 becomes 10, 20, 94, 27.
CGRect sized(CGRect frame) { return CGRectMake(frame.origin.x, frame.origin.y, kWidth, kHeight); }
}  // namespace

const ClassInfo& UISwitch::classInfo() {
    static const ClassInfo info = ClassBuilder<UISwitch, UIControl>("UISwitch").creatable().build();
    return info;
}

template <>
const platform::ClassRegistration<UISwitch> platform::ClassRegistration<UISwitch>::entry =
    platform::ClassRegistration<UISwitch>()
        .property("on", &UISwitch::setOn)
        .dump("on", &UISwitch::isOn)
        .trait<platform::AccessibilityFacts>([](const UISwitch& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::ToggleButton;
            d.pressable = true;
            d.hidesSubviews = true;
            d.states.add(platform::AccessibleState::Checkable);
            d.states.set(platform::AccessibleState::Checked, v.isOn());
        });

UISwitch::UISwitch() : UIControl(sized(CGRectZero)) {}
UISwitch::UISwitch(CGRect frame) : UIControl(sized(frame)) {}

std::shared_ptr<UISwitch> UISwitch::create() { return std::shared_ptr<UISwitch>(new UISwitch); }

std::shared_ptr<UISwitch> UISwitch::create(CGRect frame) {
    return std::shared_ptr<UISwitch>(new UISwitch(frame));
}

void UISwitch::setOn(bool on, bool) {
    // An unchanged value costs no redraw. The unnamed second parameter, animated in the header,
    // has no effect.
    if (on == m_on) return;
    m_on = on;
    setNeedsDisplay();
}

void UISwitch::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    const CGRect b = shown.bounds;
    const RGBA white{1, 1, 1, 1}, edge{0.55, 0.55, 0.55, 1};
    const double radius = std::min<double>(6, b.size.height / 2);
    painter.roundedRect(b, radius);
    painter.fillAndStroke(m_on ? platform::kTrackBlue : white, edge);
    // The knob takes 42% of the width and the word is centred in the rest. At 94 points the knob
    // is 39.48 wide and the word has 54.52: when on, the word starts at the left edge and the knob
    // at 54.52; when off, the knob is at the left and the word starts at 39.48.
    const double knob = std::min<double>(b.size.width * 0.42, b.size.width);
    const CGRect half = CGRectMake(m_on ? b.origin.x : CGFloat(b.origin.x + knob), b.origin.y,
                                   CGFloat(b.size.width - knob), b.size.height);
    platform::TextStyle style;
    style.size = std::max(8.0, b.size.height * 0.6);
    style.bold = true;
    style.alignment = platform::TextAlignment::Center;
    style.color = m_on ? white : RGBA{0.45, 0.45, 0.45, 1};
    // TRANSLATORS: the words on a switch's two sides; short, in capitals where the language has
    // them.
    painter.drawText(m_on ? _("ON") : _("OFF"), half, style);
    const CGRect knobRect =
        CGRectMake(m_on ? CGFloat(b.origin.x + b.size.width - knob) : b.origin.x, b.origin.y,
                   CGFloat(knob), b.size.height);
    painter.drawKnob(knobRect, radius);
}

// Flips before sending, so a handler that reads isOn gets the new state. A touch that ends outside
// changes and sends nothing.
void UISwitch::endTrackingWithTouch(UITouch& touch, UIEvent*) {
    if (!isTouchInside(touch.locationInView(this))) return;
    setOn(!m_on);
    sendActionsForControlEvents(UIControlEventValueChanged);
}
