#pragma once

// The keys of the window, by name, and what each one does to the application. The window
// turns SDL's keys into these names (DesktopWindow), scripts press them by name (`key Escape`),
// and both end here. A new key is one entry in the table of KeyCommands.cpp, one in the
// window's key map, and a line in --help.
//
// A key works a screen's own control the way a click would: it taps the control where it
// shows, and only when a click there would reach it, so a key never acts through a screen
// that covers the control.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class HostSession;

enum class KeyResult {
    Done,        // the key did what it does
    Ignored,     // the key means nothing on the screen as it is
    Quit,        // the host should end the run, as when the window is closed
    Fullscreen,  // the host should toggle fullscreen
    Unknown,     // no key of that name
};

struct KeyBinding {
    const char* name;  // "Space", "Ctrl+Q"
    KeyResult (*perform)(HostSession& session, double now);
};

const std::vector<KeyBinding>& keyBindings();
bool isKeyName(std::string_view name);

// Presses the key on the session's key window.
KeyResult performKey(HostSession& session, std::string_view name, double now);

}  // namespace platform
