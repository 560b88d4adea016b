#include "platform/ui/UISwitch.h"

#include "platform/ui/UITouch.h"

namespace {
// The platform's switch has one size.
constexpr CGFloat kWidth = 94, kHeight = 27;
CGRect sized(CGRect frame) { return CGRectMake(frame.origin.x, frame.origin.y, kWidth, kHeight); }
}  // namespace

const ClassInfo& UISwitch::classInfo() {
    static const ClassInfo info = ClassBuilder<UISwitch, UIControl>("UISwitch").creatable().build();
    return info;
}

UISwitch::UISwitch() : UIControl(sized(CGRectZero)) {}
UISwitch::UISwitch(CGRect frame) : UIControl(sized(frame)) {}

std::shared_ptr<UISwitch> UISwitch::create() { return std::shared_ptr<UISwitch>(new UISwitch); }

std::shared_ptr<UISwitch> UISwitch::create(CGRect frame) {
    return std::shared_ptr<UISwitch>(new UISwitch(frame));
}

void UISwitch::setOn(bool on, bool) {
    if (on == m_on) return;
    m_on = on;
    setNeedsDisplay();
}

void UISwitch::endTrackingWithTouch(UITouch& touch, UIEvent*) {
    if (!isTouchInside(touch.locationInView(this))) return;
    setOn(!m_on);
    sendActionsForControlEvents(UIControlEventValueChanged);
}
