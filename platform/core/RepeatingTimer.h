#pragma once

// A repeating timer of the main run loop, owned: it runs until stopped or dropped, and says
// whether it runs. Its ticks are never owed (RunLoop::scheduleRepeating): made for refreshes
// of what is shown, whose tick does the same whenever it comes.
//
//   m_refresh.start(1.0 / 24, [weak] { if (auto self = weak.lock()) self->refresh(); });
//   m_refresh.stop();   // or let it go with its owner

#include <functional>

#include "platform/core/RunLoop.h"

namespace platform {

class RepeatingTimer {
public:
    RepeatingTimer() = default;
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;
    RepeatingTimer(RepeatingTimer&& other) noexcept;
    RepeatingTimer& operator=(RepeatingTimer&& other) noexcept;
    // May be dropped on another thread (a worker letting go of the last owner): the timer
    // then stops at the main loop's next turn.
    ~RepeatingTimer();

    // The first tick interval seconds from now; a running timer starts again.
    void start(double interval, std::function<void()> tick);
    void stop();
    bool isRunning() const;

private:
    RunLoop::TimerId m_id = 0;
};

}  // namespace platform
