#pragma once

// The keys of the window, by name, and what each one does to the application. The window
// turns SDL's keys into these names (DesktopWindow), scripts press them by name (`key Escape`),
// and both end here. A new key is one entry in the table of KeyCommands.cpp and one in the
// window's key map; --help and the list of keys in the app are made from the table.
//
// A key works a screen's own control the way a click would: it taps the control where it
// shows, and only when a click there would reach it, so a key never acts through a screen
// that covers the control. Keys of a screen of its own (the viewer's Left, Delete) are offered
// to that screen's responders (UIResponder::keyCommand), from the view a click in the middle
// of the screen reaches. While a text field has the keys, letters and the other keys of the
// screen are typing, not commands.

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
    const char* name;   // what scripts press: "Space", "Ctrl+Q", "PageUp"
    const char* label;  // as people read it ("Page Up", "+"); null: the name
    const char* where;  // "On the camera screen", "In the photo viewer", "On any screen"
    const char* does;   // "the shutter"
    KeyResult (*perform)(HostSession& session, double now);
};

const std::vector<KeyBinding>& keyBindings();
bool isKeyName(std::string_view name);

// The keys as people read them, one line a deed: "Left, Page Up" with "the previous photo",
// keys of one deed together, in the table's order.
struct KeyHelpLine {
    std::string keys;
    std::string where;
    std::string does;
};
std::vector<KeyHelpLine> keyHelpLines();

// Presses the key on the session's key window.
KeyResult performKey(HostSession& session, std::string_view name, double now);

}  // namespace platform
