/*
 * Runs a callback once on the main loop, with a flag shared with the scheduled closure to say
 * whether it is still to run.
 */
#include "platform/core/OneShotTimer.h"

namespace platform {

void OneShotTimer::start(double delay, std::function<void()> callback) {
    stop();
    auto pending = std::make_shared<bool>(true);
    m_pending = pending;
    m_id = RunLoop::main().schedule(delay, [pending, callback = std::move(callback)] {
        *pending = false;
        // The flag is already cleared, so a callback that calls start() finds nothing to cancel.
        callback();
    });
}

void OneShotTimer::stop() {
    if (!isRunning()) return;
    *m_pending = false;
    RunLoop::main().cancel(m_id);
}

}  // namespace platform
