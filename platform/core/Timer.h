#pragma once

// A timer of the main run loop held as an object: it is due while it is armed, and dropping or
// stopping it cancels it, so nobody keeps a timer id and a flag in step by hand (as
// BackgroundWork holds a piece of work). Main loop only.
//
//   Timer m_notice;
//   m_notice.start(4.0, [this] { hideNotice(); });        // once, 4 s from now
//   m_frames.startRepeating(1.0 / 24, [this] { draw(); }); // every 24th of a second
//   m_notice.isRunning();                                  // false once it has fired
//
// A callback may stop or restart its own timer. A timer dropped by RunLoop::reset() no longer
// runs either.

#include <functional>
#include <memory>

class Timer {
public:
    Timer() = default;
    ~Timer() { stop(); }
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
    // callback too) and after the run loop dropped its timers.
    bool isRunning() const;

private:
    struct State;

    std::shared_ptr<State> m_state;
};
