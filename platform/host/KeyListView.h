#pragma once

// The list of keys in the app, opened with F1 or ?: the table of keys (KeyCommands.h) a line a
// deed under where it works, on a panel over a dimmed screen that takes every touch, as an
// alert does. Its "Close" button, Escape, F1 and ? close it. While it shows it covers the
// screen, so no key of the screen beneath reaches that screen.

#include <memory>

#include "platform/core/Translatable.h"
#include "platform/ui/UIView.h"

namespace platform {

class KeyListView : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    // The button's name for scripts; shown translated.
    static constexpr const char* kCloseTitle = N_("Close");

    // Shows the list in the application's key window, or closes the one shown there.
    static void toggle();
    // The list shown in the key window, if any.
    static std::shared_ptr<KeyListView> shown();
    void close();

protected:
    KeyListView();

private:
    void build();
};

}  // namespace platform
