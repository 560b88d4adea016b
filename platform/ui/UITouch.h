#pragma once

// One finger on the screen, from touch-down to lift. The window that delivers it keeps its
// location in window coordinates; locationInView converts through the view tree.
//
// Tap count: a touch-down within 0.35 s and 20 points of the previous touch-down counts
// one more than that one, else 1.

#include <memory>

#include "platform/core/Object.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/ui/Forward.h"

enum UITouchPhase : int {
    UITouchPhaseBegan = 0,
    UITouchPhaseMoved = 1,
    UITouchPhaseStationary = 2,
    UITouchPhaseEnded = 3,
    UITouchPhaseCancelled = 4,
};

class UITouch : public Object {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UITouch> create(std::shared_ptr<UIWindow> window, CGPoint windowPoint,
                                           double timestamp, unsigned tapCount);

    UITouchPhase phase() const { return m_phase; }
    double timestamp() const { return m_timestamp; }
    unsigned tapCount() const { return m_tapCount; }
    // The view the touch began in (hit-tested at touch-down).
    std::shared_ptr<UIView> view() const { return m_view.lock(); }
    std::shared_ptr<UIWindow> window() const { return m_window.lock(); }

    // In the view's bounds coordinates; window coordinates for a null view.
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const {
        return locationInView(view.get());
    }
    CGPoint previousLocationInView(const std::shared_ptr<UIView>& view) const {
        return previousLocationInView(view.get());
    }

    // Windows move touches along.
    void setPhase(UITouchPhase phase) { m_phase = phase; }
    void moveTo(CGPoint windowPoint, double timestamp);
    void setView(const std::shared_ptr<UIView>& view) { m_view = view; }
    CGPoint windowLocation() const { return m_location; }

protected:
    UITouch() = default;

private:
    std::weak_ptr<UIWindow> m_window;
    std::weak_ptr<UIView> m_view;
    CGPoint m_location;
    CGPoint m_previousLocation;
    double m_timestamp = 0;
    unsigned m_tapCount = 1;
    UITouchPhase m_phase = UITouchPhaseBegan;
};

// NSSet's anyObject for a set of touches; null for an empty set.
inline std::shared_ptr<UITouch> anyObject(const UITouchSet& touches) {
    return touches.empty() ? nullptr : *touches.begin();
}
