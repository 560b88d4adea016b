#include "platform/core/Timer.h"

#include "platform/core/RunLoop.h"

// The loop's pending call holds `armed`; the timer watches it through a weak pointer, so a call
// the loop dropped (cancelled, fired, reset) shows as not running without any bookkeeping.
struct Timer::State {
    std::function<void()> fn;
    double interval = 0;  // 0: once
    RunLoop::TimerId id = 0;
    std::weak_ptr<void> armed;
};

namespace {

template <typename State>
void armState(const std::shared_ptr<State>& state, double delay) {
    auto armed = std::make_shared<char>(0);
    state->armed = armed;
    std::weak_ptr<State> weak = state;
    state->id = RunLoop::main().schedule(delay, [weak, armed]() mutable {
        armed.reset();
        auto s = weak.lock();
        if (!s) return;
        // Re-armed before the call, so a callback sees its repeating timer running and may
        // stop it.
        if (s->interval > 0) armState(s, s->interval);
        auto fn = s->fn;  // the callback may restart the timer, and with it replace fn
        fn();
    });
}

}  // namespace

Timer::Timer(Timer&& other) noexcept : m_state(std::move(other.m_state)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        stop();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void Timer::start(double delay, std::function<void()> fn) {
    stop();
    m_state = std::make_shared<State>();
    m_state->fn = std::move(fn);
    armState(m_state, delay);
}

void Timer::startRepeating(double interval, std::function<void()> fn) {
    stop();
    m_state = std::make_shared<State>();
    m_state->fn = std::move(fn);
    m_state->interval = interval > 0 ? interval : 1e-3;
    armState(m_state, m_state->interval);
}

void Timer::stop() {
    if (!m_state) return;
    if (!m_state->armed.expired()) RunLoop::main().cancel(m_state->id);
    m_state.reset();
}

bool Timer::isRunning() const { return m_state && !m_state->armed.expired(); }
