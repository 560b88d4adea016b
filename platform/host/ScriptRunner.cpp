/*
 * Turns each script command into a queue of timed steps and plays them against a ScriptTarget. The
 * caller drives it by calling runDue with the current time, which starts a command only once the
 * queue is empty, so commands never overlap. start fills the queue, through addDrag for drags and
 * slides, and fail or a quit empties it and ends the run. Steps must be queued in time order,
 * since only the front one is checked against the clock.
 */
#include "platform/host/ScriptRunner.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Localization.h"

namespace platform {

ScriptRunner::ScriptRunner(Script script, ScriptTarget& target)
    : m_script(std::move(script)), m_target(target) {}

// Dropping the queued steps keeps the rest of a failed command from running. Steps call this from
// inside their own action, which works because runDue has already taken the running step out of
// the queue.
void ScriptRunner::fail(int status, int line, std::string message) {
    m_ended = true;
    m_status = status;
    m_error = formatText(_("line %d: %s"), line, message.c_str());
    m_steps.clear();
}

void ScriptRunner::addDrag(CGPoint from, CGPoint to, double seconds, double now) {
    ScriptTarget& target = m_target;
    m_steps.push_back({now, [&target, from, now] { target.touch(TouchPhase::Began, from, now); }});
    // The small subtraction keeps rounding from adding a move: 0.3 s at 1/60 s gives 18 even if
    // the division lands just above it. A drag of zero seconds still gets one move, straight to
    // the end point.
    const int moves = std::max(1, int(std::ceil(seconds / kDragStepSeconds - 1e-9)));
    for (int i = 1; i <= moves; ++i) {
        const double f = double(i) / moves;
        const CGPoint p = CGPointMake(CGFloat(from.x + (to.x - from.x) * f),
                                      CGFloat(from.y + (to.y - from.y) * f));
        // Each touch carries its planned time, not the time it runs, so a late runDue that plays
        // several moves in a row still reports an evenly paced drag. The last move has f = 1 and
        // shares its time with the lift.
        const double at = now + seconds * f;
        m_steps.push_back({at, [&target, p, at] { target.touch(TouchPhase::Moved, p, at); }});
    }
    const double end = now + seconds;
    m_steps.push_back({end, [&target, to, end] { target.touch(TouchPhase::Ended, to, end); }});
}

void ScriptRunner::start(const ScriptCommand& c, double now) {
    ScriptTarget& target = m_target;
    switch (c.kind) {
        case ScriptCommandKind::Tap: {
            CGPoint at = c.point;
            if (c.name) {
                auto centre = target.centreOfView(*c.name);
                if (!centre)
                    return fail(2, c.line,
                                formatText(_("no visible view named \"%s\""), c.name->c_str()));
                at = *centre;
            }
            for (int i = 0; i < c.count; ++i) {
                const double t = now + i * kTapInterval;
                m_steps.push_back({t, [&target, at, t] {
                                       target.touch(TouchPhase::Began, at, t);
                                       // Down and up share one timestamp, so settling between them
                                       // lets the application handle the press before the lift.
                                       target.settle();
                                       target.touch(TouchPhase::Ended, at, t);
                                   }});
            }
            return;
        }
        case ScriptCommandKind::Drag:
            return addDrag(c.point, c.endPoint, c.seconds, now);
        case ScriptCommandKind::Slide: {
            // The name is read unchecked: a Slide command must carry one.
            auto drag = target.sliderDrag(*c.name, c.number);
            if (drag.isError()) return fail(2, c.line, drag.error().message());
            return addDrag(drag.value().first, drag.value().second, kDefaultDragSeconds, now);
        }
        case ScriptCommandKind::Pinch: {
            const CGPoint p = c.point;
            const double scale = c.number;
            m_steps.push_back({now, [&target, p, scale, now] { target.pinch(p, scale, now); }});
            return;
        }
        case ScriptCommandKind::Type: {
            std::string text = c.text;
            const int line = c.line;
            m_steps.push_back({now, [this, text, line] {
                if (!m_target.typeText(text)) fail(2, line, _("no text field has the focus"));
                               }});
            return;
        }
        case ScriptCommandKind::Rotate: {
            const int o = c.orientation;
            m_steps.push_back({now, [&target, o] { target.rotate(o); }});
            return;
        }
        case ScriptCommandKind::Key: {
            const std::string key = c.text;
            const int line = c.line;
            m_steps.push_back({now, [this, key, line, now] {
                                   switch (m_target.pressKey(key, now)) {
                                       case ScriptKeyResult::Done:
                                           break;
                                       case ScriptKeyResult::Quit:
                                           // Ends like the quit command: the status stays 0 and no
                                           // error is set.
                                           m_ended = true;
                                           m_steps.clear();
                                           break;
                                       case ScriptKeyResult::Unknown:
                                           fail(2, line,
                                                formatText(_("unknown key \"%s\""), key.c_str()));
                                           break;
                                   }
                               }});
            return;
        }
        case ScriptCommandKind::Wait:
            // The empty action only holds the queue until its time comes. A wait of 2 started at
            // 10 is due at 12; if runDue is next called with 12.01, the following command starts
            // at 12.01.
            m_steps.push_back({now + c.seconds, [] {}});
            return;
        case ScriptCommandKind::Screenshot:
        case ScriptCommandKind::Dump: {
            const bool shot = c.kind == ScriptCommandKind::Screenshot;
            const std::string path = c.text;
            const int line = c.line;
            m_steps.push_back({now, [this, shot, path, line] {
                                   auto written =
                                       shot ? m_target.screenshot(path) : m_target.dump(path);
                                   // Status 1 sets a failed write apart from the 2 of a line that
                                   // cannot be carried out.
                                   if (written.isError()) fail(1, line, written.error().message());
                               }});
            return;
        }
        case ScriptCommandKind::Quit:
            m_ended = true;
            m_steps.clear();
            return;
    }
}

std::optional<double> ScriptRunner::runDue(double now) {
    while (!m_ended) {
        if (m_steps.empty()) {
            if (m_next >= m_script.commands.size()) {
                m_ended = true;
                break;
            }
            // Settling first lets start look up views and sliders in an up-to-date tree.
            m_target.settle();
            start(m_script.commands[m_next++], now);
            continue;
        }
        if (m_steps.front().at > now) return m_steps.front().at;
        // Taken out before it runs, because the action may clear the queue and would otherwise
        // destroy the function being executed.
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step.action();
        if (!m_ended) m_target.settle();
    }
    return std::nullopt;
}

}  // namespace platform
