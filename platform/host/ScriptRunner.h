#pragma once

// Runs a parsed script against the application, one timed step at a time, so the same
// runner serves the headless host (manual clock) and the window (real time).
//
// A command becomes steps when it starts, so names are looked up in the tree as it is then:
//   tap X Y 3   touch down and up at t, t + 0.05 and t + 0.1
//   drag ...    down at t, a move every 1/60 s, up at t + SECONDS
//   wait S      nothing until t + S
// The next command starts at the moment the last step of the previous one ran.

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/host/Script.h"
#include "platform/host/ScriptTarget.h"

namespace platform {

inline constexpr double kTapInterval = 0.05;
inline constexpr double kDragStepSeconds = 1.0 / 60;

class ScriptRunner {
public:
    ScriptRunner(Script script, ScriptTarget& target);

    // Runs every step due at or before now. Returns when the next step is due, or nothing
    // when the script has ended (finished, quit or failed).
    std::optional<double> runDue(double now);

    bool ended() const { return m_ended; }
    // 0 at the end or at quit; 2 for a bad line; 1 when a file cannot be written.
    int exitStatus() const { return m_status; }
    // "line 3: no visible view named "Save"", empty when none.
    const std::string& error() const { return m_error; }

private:
    struct Step {
        double at;
        std::function<void()> action;
    };
    void start(const ScriptCommand& command, double now);
    void fail(int status, int line, std::string message);
    void addDrag(CGPoint from, CGPoint to, double seconds, double now);

    Script m_script;
    ScriptTarget& m_target;
    std::size_t m_next = 0;
    std::deque<Step> m_steps;
    bool m_ended = false;
    int m_status = 0;
    std::string m_error;
};

}  // namespace platform
