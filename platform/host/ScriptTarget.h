#pragma once

// What a script drives: the application's window, seen from outside. The headless host and
// the window both answer it through HostSession; tests answer it with a recorder.

#include <optional>
#include <string>
#include <utility>

#include "platform/core/Error.h"
#include "platform/graphics/CGGeometry.h"

namespace platform {

enum class TouchPhase { Began, Moved, Ended, Cancelled };
// What a key of the window did: Quit ends the run as closing the window does.
enum class ScriptKeyResult { Done, Quit, Unknown };

class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    virtual void touch(TouchPhase phase, CGPoint point, double timestamp) = 0;
    virtual void pinch(CGPoint point, double scale, double timestamp) = 0;
    // Keys text into the focused text field or text view; false when neither has the focus.
    virtual bool typeText(const std::string& text) = 0;
    virtual void rotate(int orientation) = 0;
    // A key of the window by name ("Escape", "Ctrl+Q"), as the window's keyboard presses it.
    virtual ScriptKeyResult pressKey(const std::string& name, double timestamp) = 0;
    // The centre, in window points, of the top-most visible view of that name.
    virtual std::optional<CGPoint> centreOfView(const std::string& name) = 0;
    // Where a drag that moves the named slider's thumb to value starts and ends, so that it
    // lands on value exactly; an Invalid error when no visible slider has that name or no
    // drag lands on value (outside the range, or between two of the slider's steps).
    virtual ErrorOr<std::pair<CGPoint, CGPoint>> sliderDrag(const std::string& name,
                                                            double value) = 0;
    virtual ErrorOr<void> screenshot(const std::string& path) = 0;
    virtual ErrorOr<void> dump(const std::string& path) = 0;
    // Lets the application catch up before a command and after each step: the headless
    // host finishes background work and runs what is due; the window runs what is due.
    virtual void settle() = 0;
};

}  // namespace platform
