/*
 * Owns one repeating timer of the main loop by its id, with 0 for none; a move leaves 0 behind, so
 * only the new owner cancels it.
 */
#include "platform/core/RepeatingTimer.h"

#include <utility>

namespace platform {

RepeatingTimer::RepeatingTimer(RepeatingTimer&& other) noexcept
    : m_id(std::exchange(other.m_id, 0)) {}

RepeatingTimer& RepeatingTimer::operator=(RepeatingTimer&& other) noexcept {
    if (this != &other) {
        stop();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

RepeatingTimer::~RepeatingTimer() {
    if (m_id == 0) return;
    // RunLoop::cancel() checks for the main thread, so elsewhere the cancel is posted, with a copy
    // of the id because this object is going.
    if (RunLoop::isMainThread())
        stop();
    else
        RunLoop::main().post([id = m_id] { RunLoop::main().cancel(id); });
}

void RepeatingTimer::start(double interval, std::function<void()> tick) {
    stop();
    m_id = RunLoop::main().scheduleRepeating(interval, std::move(tick));
}

void RepeatingTimer::stop() {
    if (m_id == 0) return;
    RunLoop::main().cancel(std::exchange(m_id, 0));
}

// Asks the loop as well, since RunLoop::reset() drops the timer while m_id stays set.
bool RepeatingTimer::isRunning() const { return m_id != 0 && RunLoop::main().isScheduled(m_id); }

}  // namespace platform
