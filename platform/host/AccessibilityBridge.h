#pragma once

// The window's views on the AT-SPI2 bus, for screen readers (Orca), spoken to over D-Bus
// directly (GDBus) on a thread of the bridge's own.
//
// While no reader listens nothing is built: the thread only watches the session bus for
// org.a11y.Bus and its org.a11y.Status (IsEnabled or ScreenReaderEnabled), which costs a
// sleeping thread. When a reader comes (at start or later), the bridge connects to the
// accessibility bus that org.a11y.Bus names (AT_SPI_BUS_ADDRESS, where set, overrides it and
// needs no status), embeds the application in the registry's desktop and builds the tree
// at the end of every turn of the main loop, sending what changed as events. When the
// reader goes, all of it goes.
//
// Reads (names, roles, states, children, extents, text, values) are answered on the
// bridge's thread from the latest snapshot of the tree, without waking the main loop.
// Actions (DoAction, GrabFocus, setting a value) run on the main loop as touches through the
// window (AccessibleTree), and DoAction answers once the touch is done.
//
// A session bus is found by DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; none is
// ever started (no autolaunch).

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Forward.h"
#include "platform/ui/accessibility/AccessibleSnapshot.h"

namespace platform {

class AccessibilityBridge {
public:
    struct Options {
        std::string applicationName;
        std::function<std::shared_ptr<UIWindow>()> window;
        // Where the screen is in the window and on the display, at each turn.
        std::function<AccessibleGeometry()> geometry;
    };
    // Null (and nothing started) when there is no bus to watch.
    static std::unique_ptr<AccessibilityBridge> start(Options options);
    ~AccessibilityBridge();
    AccessibilityBridge(const AccessibilityBridge&) = delete;
    AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

    // Main loop: whether a reader listens and the tree is built (for tests and benchmarks).
    bool isServing() const;

    struct State;

private:
    explicit AccessibilityBridge(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}  // namespace platform
