#pragma once

// A timer of the main run loop held as an object: it is due while it is armed, and dropping or
// stopping it cancels it, so nobody keeps a timer id and a flag in step by hand (as
// BackgroundWork holds a piece of work).
//
//   platform::Timer m_notice;
//   m_notice.start(4.0, [this] { hideNotice(); });        // once, 4 s from now
//   m_frames.startRepeating(1.0 / 24, [this] { draw(); }); // every 24th of a second
//   m_notice.isRunning();                                  // false once it has fired
//
// A repeating timer's ticks are never owed (RunLoop::scheduleRepeating): a late tick is
// followed by the next one on the beat, and a headless wait that jumps the clock runs one
// tick, not every one it passed; made for refreshes, whose tick does the same whenever it
// comes. A callback may stop or restart its own timer; inside a one-shot's call the timer no
// longer runs. A timer the run loop dropped (RunLoop::reset) no longer runs either.
//
// Started and stopped on the main loop; it may be dropped on another thread (a worker letting
// go of its last owner), and then stops at the main loop's next turn.

#include <functional>

#include "platform/core/RunLoop.h"

namespace platform {

class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;

    // Runs fn once, delay seconds from now, in place of anything this timer had due.
    void start(double delay, std::function<void()> fn);
    // Runs fn every interval seconds from now on (the first time one interval from now).
    void startRepeating(double interval, std::function<void()> fn);
    void stop();
    // Whether fn is still due: false after stop(), after a one-shot timer fired (inside its
    // call too) and after the run loop dropped its timers.
    bool isRunning() const;

private:
    RunLoop::TimerId m_id = 0;
};

}  // namespace platform
