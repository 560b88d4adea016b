#pragma once

// A timer of the main loop that its owner holds: it runs its callback once, delay seconds after
// start(), unless it is stopped, started again or dropped first; it answers whether it is still
// to run.

#include <functional>
#include <memory>

#include "platform/core/RunLoop.h"

namespace platform {

class OneShotTimer {
public:
    OneShotTimer() = default;
    ~OneShotTimer() { stop(); }
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Replaces the pending run, if any.
    void start(double delay, std::function<void()> callback);
    void stop();
    bool isRunning() const { return m_pending && *m_pending; }

private:
    RunLoop::TimerId m_id = 0;
    // Cleared as the callback runs; shared with the loop's entry, which outlives nothing.
    std::shared_ptr<bool> m_pending;
};

}  // namespace platform
