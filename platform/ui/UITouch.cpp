/*
 * Keeps the present and the previous position of a finger in window coordinates and converts them
 * when a view asks. moveTo must run once per movement, since it makes the present point the
 * previous one. A null source view in the conversion stands for the root's coordinates.
 */
#include "platform/ui/UITouch.h"

#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

const ClassInfo& UITouch::classInfo() {
    static const ClassInfo info = ClassBuilder<UITouch, Object>("UITouch").build();
    return info;
}

std::shared_ptr<UITouch> UITouch::create(std::shared_ptr<UIWindow> window, CGPoint windowPoint,
                                         double timestamp, unsigned tapCount) {
    auto touch = std::shared_ptr<UITouch>(new UITouch);
    touch->m_window = window;
    // Equal at first, so a new touch shows no displacement.
    touch->m_location = touch->m_previousLocation = windowPoint;
    touch->m_timestamp = timestamp;
    touch->m_tapCount = tapCount;
    return touch;
}

void UITouch::moveTo(CGPoint windowPoint, double timestamp) {
    m_previousLocation = m_location;
    m_location = windowPoint;
    m_timestamp = timestamp;
}

CGPoint UITouch::locationInView(const UIView* view) const {
    return view ? view->convertPointFromView(m_location, nullptr) : m_location;
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    return view ? view->convertPointFromView(m_previousLocation, nullptr) : m_previousLocation;
}
