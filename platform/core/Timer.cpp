/*
 * Keeps one run-loop timer per object by its id, 0 meaning none; starting cancels the old id
 * first, and moving hands the id over.
 */
#include "platform/core/Timer.h"

#include <utility>

namespace platform {

Timer::~Timer() {
    if (m_id == 0) return;
    // Off the main thread the cancel is posted, with the id captured by value because this object
    // may be gone when it runs.
    if (RunLoop::isMainThread())
        stop();
    else
        RunLoop::main().post([id = m_id] { RunLoop::main().cancel(id); });
}

Timer::Timer(Timer&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        stop();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void Timer::start(double delay, std::function<void()> fn) {
    stop();
    m_id = RunLoop::main().schedule(delay, std::move(fn));
}

void Timer::startRepeating(double interval, std::function<void()> fn) {
    stop();
    m_id = RunLoop::main().scheduleRepeating(interval, std::move(fn));
}

void Timer::stop() {
    if (m_id == 0) return;
    RunLoop::main().cancel(std::exchange(m_id, 0));
}

bool Timer::isRunning() const { return m_id != 0 && RunLoop::main().isScheduled(m_id); }

}  // namespace platform
