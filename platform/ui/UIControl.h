#pragma once

// The base of the controls. A control handles its own touches (it never passes them on) and
// sends actions by name to its targets for control events. An action is sent through
// Object::performSelector with the control as the argument; a selector without ':' ignores
// it. Targets are not retained; a target that is gone is skipped, and a null target sends the
// action along the responder chain to the first responder that answers it.
//
// Tracking: touch-down highlights and sends TouchDown; a touch that ends within 70 points of
// the bounds sends TouchUpInside, else TouchUpOutside. A disabled control takes no touches
// (hit-testing passes through it).

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIView.h"

enum UIControlEvents : unsigned {
    UIControlEventTouchDown = 1u << 0,
    UIControlEventTouchDownRepeat = 1u << 1,
    UIControlEventTouchDragInside = 1u << 2,
    UIControlEventTouchDragOutside = 1u << 3,
    UIControlEventTouchDragEnter = 1u << 4,
    UIControlEventTouchDragExit = 1u << 5,
    UIControlEventTouchUpInside = 1u << 6,
    UIControlEventTouchUpOutside = 1u << 7,
    UIControlEventTouchCancel = 1u << 8,
    UIControlEventValueChanged = 1u << 12,
    UIControlEventEditingDidBegin = 1u << 16,
    UIControlEventEditingChanged = 1u << 17,
    UIControlEventEditingDidEnd = 1u << 18,
    UIControlEventEditingDidEndOnExit = 1u << 19,
    UIControlEventAllTouchEvents = 0x00000FFFu,
    UIControlEventAllEditingEvents = 0x000F0000u,
    UIControlEventAllEvents = 0xFFFFFFFFu,
};

inline UIControlEvents operator|(UIControlEvents a, UIControlEvents b) {
    return static_cast<UIControlEvents>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

enum UIControlState : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1u << 0,
    UIControlStateDisabled = 1u << 1,
    UIControlStateSelected = 1u << 2,
};

class UIControl : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIControl> create();
    static std::shared_ptr<UIControl> create(CGRect frame);

    bool isEnabled() const { return m_enabled; }
    bool enabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isTracking() const { return m_tracking; }
    UIControlState state() const;

    // addTarget:action:forControlEvents:. Adding the same (target, action) again adds the
    // events to it.
    void addTarget(const Id& target, std::string action, UIControlEvents events);
    // removeTarget:action:forControlEvents:; a null target matches every target and an empty
    // action every action.
    void removeTarget(const Object* target, std::string_view action, UIControlEvents events);
    // The actions registered for any of the events, in the order added.
    std::vector<std::string> actionsForTarget(const Object* target, UIControlEvents events) const;
    void sendActionsForControlEvents(UIControlEvents events);
    void sendAction(const std::string& action, const Id& target, UIEvent* event);

    // A disabled control shows dimmed.
    static constexpr double kDisabledAlpha = 0.4;
    double stateAlpha() const override;

    bool acceptsTouches() const override;
    bool takesKeyboardFocus() const override { return isEnabled(); }
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    // Tracking hooks; a subclass that answers false from beginTracking ignores the touch.
    virtual bool beginTrackingWithTouch(UITouch& touch, UIEvent* event);
    virtual bool continueTrackingWithTouch(UITouch& touch, UIEvent* event);
    virtual void endTrackingWithTouch(UITouch& touch, UIEvent* event);
    virtual void cancelTrackingWithEvent(UIEvent* event);
    // Whether a touch at this point (bounds coordinates) still counts as inside.
    bool isTouchInside(CGPoint point) const;

protected:
    UIControl();
    explicit UIControl(CGRect frame);

    // Called when enabled, highlighted or selected change.
    virtual void stateDidChange() {}

private:
    struct Target {
        std::weak_ptr<Object> target;
        bool hasTarget = false;  // false: the responder chain
        std::string action;
        unsigned events = 0;
    };
    std::vector<Target> m_targets;
    bool m_enabled = true;
    bool m_highlighted = false;
    bool m_selected = false;
    bool m_tracking = false;
    bool m_touchInside = false;
};
