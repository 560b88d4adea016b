/*
 * Makes the event object for a set of touches and their time; the set is moved in, not copied
 * again.
 */
#include "platform/ui/UIEvent.h"

#include "platform/ui/UITouch.h"

const ClassInfo& UIEvent::classInfo() {
    static const ClassInfo info = ClassBuilder<UIEvent, Object>("UIEvent").build();
    return info;
}

std::shared_ptr<UIEvent> UIEvent::create(UITouchSet touches, double timestamp) {
    auto event = std::shared_ptr<UIEvent>(new UIEvent);
    event->m_touches = std::move(touches);
    event->m_timestamp = timestamp;
    return event;
}
