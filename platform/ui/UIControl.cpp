/*
 * Turns touches into control events and sends them as named actions to registered targets. The
 * touch handlers keep a tracking flag from touch down to release or cancel, and update the
 * highlight before they send, so an action sees the control's new state. The state setters ignore
 * a value that is already set; otherwise they change the flag, call stateDidChange() for
 * subclasses, and request a repaint if the look changed. Actions may run arbitrary code, so the
 * senders hold a reference to the control while they work.
 */
#include "platform/ui/UIControl.h"

#include <algorithm>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace {
// How far outside its bounds, on each side, a finger still counts as inside the control.
constexpr CGFloat kTouchSlop = 70;
}

const ClassInfo& UIControl::classInfo() {
    static const ClassInfo info = ClassBuilder<UIControl, UIView>("UIControl").creatable().build();
    return info;
}

template <>
const platform::ClassRegistration<UIControl> platform::ClassRegistration<UIControl>::entry =
    platform::ClassRegistration<UIControl>()
        .property("enabled", &UIControl::setEnabled)
        .property("selected", &UIControl::setSelected)
        .dump("enabled", &UIControl::isEnabled)
        .trait<platform::AccessibilityFacts>([](const UIControl& v, platform::AccessibleDescription& d) {
            d.enabled = v.isEnabled();
            d.states.add(platform::AccessibleState::Focusable);
            d.states.set(platform::AccessibleState::Pressed, v.isHighlighted());
            d.states.set(platform::AccessibleState::Selected, v.isSelected());
            // The keyboard's focus, which a reader follows as Tab moves it.
            auto window = v.window();
            d.states.set(platform::AccessibleState::Focused,
                         window && window->focusedView().get() == &v);
        });

UIControl::UIControl() = default;
UIControl::UIControl(CGRect frame) : UIView(frame) {}

std::shared_ptr<UIControl> UIControl::create() { return std::shared_ptr<UIControl>(new UIControl); }

std::shared_ptr<UIControl> UIControl::create(CGRect frame) {
    return std::shared_ptr<UIControl>(new UIControl(frame));
}

namespace {
// Marks the control for drawing when a change of its state changed its whole look.
class LookOfState {
public:
    // Records the look before the change, so a setter must make this object before it writes its
    // flag.
    explicit LookOfState(UIControl& control)
        : m_control(control),
          m_alpha(control.stateAlpha()),
          m_highlighted(control.drawsHighlighted()) {}
    // Runs as the setter returns, after the flag has changed and stateDidChange() has run, and
    // asks for a repaint only if the alpha or the darkening differs from before.
    ~LookOfState() {
        if (m_control.stateAlpha() != m_alpha || m_control.drawsHighlighted() != m_highlighted)
            m_control.setNeedsDisplay();
    }

private:
    UIControl& m_control;
    double m_alpha;
    bool m_highlighted;
};
}  // namespace

void UIControl::setEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    LookOfState look(*this);
    m_enabled = enabled;
    // Clears the flag directly instead of through setHighlighted(), so subclasses get one
    // stateDidChange() with both changes already made.
    if (!enabled) m_highlighted = false;
    stateDidChange();
}

void UIControl::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted) return;
    LookOfState look(*this);
    m_highlighted = highlighted;
    stateDidChange();
}

void UIControl::setSelected(bool selected) {
    if (selected == m_selected) return;
    LookOfState look(*this);
    m_selected = selected;
    stateDidChange();
}

double UIControl::stateAlpha() const { return m_enabled ? 1 : kDisabledAlpha; }

UIControlState UIControl::state() const {
    unsigned s = UIControlStateNormal;
    if (m_highlighted) s |= UIControlStateHighlighted;
    if (!m_enabled) s |= UIControlStateDisabled;
    if (m_selected) s |= UIControlStateSelected;
    return static_cast<UIControlState>(s);
}

void UIControl::addTarget(const Id& target, std::string action, UIControlEvents events) {
    if (action.empty()) return;
    for (auto& t : m_targets) {
        // The same target and action share one entry. Adding "save" for touch down and then for
        // touch up inside leaves one entry with both event bits.
        if (t.action == action && t.hasTarget == (target != nullptr) &&
            (!target || t.target.lock() == target)) {
            t.events |= events;
            return;
        }
    }
    Target t;
    t.target = target;
    // Remembers that a target was given. Once that target is gone its weak pointer reads as null,
    // and this flag tells it apart from an entry made without a target.
    t.hasTarget = target != nullptr;
    t.action = std::move(action);
    t.events = events;
    m_targets.push_back(std::move(t));
}

// A null target matches every entry and an empty action matches every action. Only the given event
// bits are cleared: an entry for touch down and touch up inside stays for the latter when touch
// down is removed, and is dropped once no bits remain.
void UIControl::removeTarget(const Object* target, std::string_view action,
                             UIControlEvents events) {
    for (auto& t : m_targets) {
        if ((!target || t.target.lock().get() == target) && (action.empty() || t.action == action))
            t.events &= ~static_cast<unsigned>(events);
    }
    std::erase_if(m_targets, [](auto& t) { return t.events == 0; });
}

std::vector<std::string> UIControl::actionsForTarget(const Object* target,
                                                     UIControlEvents events) const {
    std::vector<std::string> out;
    for (auto& t : m_targets)
        if ((t.events & events) && t.target.lock().get() == target) out.push_back(t.action);
    return out;
}

// A given target gets the action directly. Without one the search starts at the next responder,
// not at the control itself, and the action is dropped if no responder answers it.
void UIControl::sendAction(const std::string& action, const Id& target, UIEvent*) {
    const Value sender{Id(shared_from_this())};
    if (target) {
        target->performSelector(action, sender);
        return;
    }
    // No target: the first responder up the chain that answers the action.
    for (auto r = nextResponder(); r; r = r->nextResponder()) {
        if (r->respondsToSelector(action)) {
            r->performSelector(action, sender);
            return;
        }
    }
}

void UIControl::sendActionsForControlEvents(UIControlEvents events) {
    // An action may release the last outside reference to the control or change its target list.
    // The reference keeps the control alive, and the copied list keeps the loop valid. An entry
    // removed by an earlier action in this pass is therefore still sent.
    auto protector = shared_from_this();
    auto targets = m_targets;
    for (auto& t : targets) {
        if (!(t.events & events)) continue;
        if (t.hasTarget) {
            auto target = t.target.lock();
            // A target that has gone is skipped; its action does not go up the responder chain.
            if (!target) continue;
            sendAction(t.action, target, nullptr);
        } else {
            sendAction(t.action, nullptr, nullptr);
        }
    }
}

bool UIControl::acceptsTouches() const { return UIView::acceptsTouches() && m_enabled; }

// The negative inset enlarges the bounds: a control of 100 by 40 at the origin accepts x from -70
// to 170 and y from -70 to 110.
bool UIControl::isTouchInside(CGPoint point) const {
    return CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), point);
}

// Subclasses override these to follow the finger. Returning false from the first declines the
// touch, and from the second ends the tracking.
bool UIControl::beginTrackingWithTouch(UITouch&, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouch(UITouch&, UIEvent*) { return true; }
void UIControl::endTrackingWithTouch(UITouch&, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    auto touch = anyObject(touches);
    if (!touch || !m_enabled) return;
    auto protector = shared_from_this();
    m_tracking = beginTrackingWithTouch(*touch, event);
    if (!m_tracking) return;
    m_touchInside = true;
    setHighlighted(true);
    UIControlEvents events = UIControlEventTouchDown;
    // Both events go out in one call, so an entry registered for both is sent once.
    if (touch->tapCount() > 1) events = events | UIControlEventTouchDownRepeat;
    sendActionsForControlEvents(events);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    auto touch = anyObject(touches);
    if (!touch || !m_tracking) return;
    auto protector = shared_from_this();
    const bool inside = isTouchInside(touch->locationInView(this));
    UIControlEvents events =
        inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    // Crossing the edge adds an enter or exit event to the drag event: a finger that moves out
    // sends drag outside together with drag exit.
    if (inside != m_touchInside)
        events = events | (inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit);
    m_touchInside = inside;
    setHighlighted(inside);
    sendActionsForControlEvents(events);
    // The flag is tested again because an action just sent may have ended the tracking. If the
    // subclass stops here, later moves and the release are ignored.
    if (m_tracking && !continueTrackingWithTouch(*touch, event)) {
        m_tracking = false;
        setHighlighted(false);
    }
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    auto touch = anyObject(touches);
    if (!touch || !m_tracking) return;
    auto protector = shared_from_this();
    // Cleared before anything is sent, so an action that leads back into these handlers finds the
    // touch finished.
    m_tracking = false;
    const bool inside = isTouchInside(touch->locationInView(this));
    // Comes before the enabled test, so the highlight is cleared on either path.
    setHighlighted(false);
    // A control disabled while the finger was down sends nothing more.
    if (!m_enabled) return;
    endTrackingWithTouch(*touch, event);
    sendActionsForControlEvents(inside ? UIControlEventTouchUpInside
                                       : UIControlEventTouchUpOutside);
}

// The touches are not looked at: any cancel ends the current tracking, and no touch up event
// follows.
void UIControl::touchesCancelled(const UITouchSet&, UIEvent* event) {
    if (!m_tracking) return;
    auto protector = shared_from_this();
    m_tracking = false;
    setHighlighted(false);
    cancelTrackingWithEvent(event);
    sendActionsForControlEvents(UIControlEventTouchCancel);
}
