#pragma once

// The seconds before a shot, on the run loop's clock: start(3, ...) calls step(3) at once,
// step(2) a second later, step(1) after two, and done() three seconds after the start, with
// nothing left running. A headless script steps through it with `wait`. Main loop only.

#include <functional>

#include "platform/core/Timer.h"

class Countdown {
public:
    static constexpr double kStepSeconds = 1;

    // In place of any countdown running; `seconds` below 1 calls done() at once.
    void start(long seconds, std::function<void(long secondsLeft)> step,
               std::function<void()> done);
    // Nothing more is called.
    void cancel();
    bool isRunning() const { return m_timer.isRunning(); }
    // 0 when none runs.
    long secondsLeft() const { return isRunning() ? m_left : 0; }

private:
    void next();

    platform::Timer m_timer;
    long m_left = 0;
    std::function<void(long)> m_step;
    std::function<void()> m_done;
};
