/*
 * Pairs a set of touches with a timestamp. Both are filled in by create and have no setters, so
 * responders given the same event read the same set.
 */
#pragma once

// The event that carries touches to responders.

#include <memory>

#include "platform/core/Object.h"
#include "platform/ui/Forward.h"

class UIEvent : public Object {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIEvent> create(UITouchSet touches, double timestamp);

    const UITouchSet& allTouches() const { return m_touches; }
    double timestamp() const { return m_timestamp; }

protected:
    UIEvent() = default;

private:
    UITouchSet m_touches;
    double m_timestamp = 0;
};
