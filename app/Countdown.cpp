/*
 * Counts whole seconds down by starting the timer anew on each tick until no second is left.
 */
#include "app/Countdown.h"

void Countdown::start(long seconds, std::function<void(long)> step, std::function<void()> done) {
    cancel();
    if (seconds < 1) {
        if (done) done();
        return;
    }
    m_left = seconds;
    m_step = std::move(step);
    m_done = std::move(done);
    // Started before step() is called, so isRunning() and secondsLeft() already give the new count
    // inside it.
    m_timer.start(kStepSeconds, [this] { next(); });
    if (m_step) m_step(m_left);
}

void Countdown::cancel() {
    m_timer.stop();
    m_left = 0;
    m_step = nullptr;
    m_done = nullptr;
}

void Countdown::next() {
    if (--m_left > 0) {
        m_timer.start(kStepSeconds, [this] { next(); });
        if (m_step) m_step(m_left);
        return;
    }
    // Taken before the call: done() may start another countdown.
    auto done = std::move(m_done);
    cancel();
    if (done) done();
}
