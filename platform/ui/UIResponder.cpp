/*
 * Passes touches up the responder chain: each default handler hands the same touches and event to
 * nextResponder(), so they travel on until an override handles them without forwarding. Where
 * nextResponder() is null, as it is by default, the touches are dropped.
 */
#include "platform/ui/UIResponder.h"

#include "platform/ui/ClassRegistration.h"

const ClassInfo& UIResponder::classInfo() {
    static const ClassInfo info = ClassBuilder<UIResponder, Object>("UIResponder").build();
    return info;
}

template <>
const platform::ClassRegistration<UIResponder> platform::ClassRegistration<UIResponder>::entry =
    platform::ClassRegistration<UIResponder>();

void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesBegan(touches, event);
}

void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesMoved(touches, event);
}

void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}
