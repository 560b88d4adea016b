#pragma once

// The chain that touches travel along: a view passes what it does not handle to its
// controller (when it is a controller's root view), else to its superview; a controller
// passes to its view's superview.

#include <memory>
#include <set>
#include <string>

#include "platform/core/Object.h"
#include "platform/ui/Forward.h"

class UIResponder : public Object {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }

    // The defaults pass the touches on to nextResponder().
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

    // A key of the window by name ("Left", "Delete"; see KeyCommands.h), offered along the
    // chain from the view a click in the middle of the screen reaches, so a screen that covers
    // another takes its keys; true when taken.
    virtual bool keyCommand(const std::string& name) {
        (void)name;
        return false;
    }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return false; }
    virtual bool resignFirstResponder() { return true; }
    virtual bool isFirstResponder() const { return false; }

protected:
    UIResponder() = default;
};
