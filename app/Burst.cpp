/*
 * Runs a series of photos in which each next one waits for two events, the end of the interval
 * timer and the return of the shutter. They can come in either order, and whichever is second
 * calls shootNext(). The last photo starts no timer, so the shutter's return alone leads to end(),
 * which cancel() shares.
 */
#include "app/Burst.h"

Burst::~Burst() {
    if (m_shots) m_shots->setShutterBackHandler(nullptr);
}

void Burst::start(int count, double interval, ShotState& shots, std::function<void(int)> shoot,
                  std::function<void()> finished) {
    cancel();
    if (count < 1) return;
    m_shots = &shots;
    m_count = count;
    m_taken = 0;
    m_interval = interval;
    m_shoot = std::move(shoot);
    m_finished = std::move(finished);
    m_hold = shots.hold(ShotState::Shutter | ShotState::Roll | ShotState::Settings);
    shots.setShutterBackHandler([this] { shutterBack(); });
    shootNext();
}

void Burst::cancel() {
    if (!isRunning()) return;
    end();
}

void Burst::shootNext() {
    ++m_taken;
    m_intervalOver = false;
    if (m_taken < m_count) m_timer.start(m_interval, [this] { intervalEnded(); });
    const int n = m_taken;
    const bool last = n >= m_count;
    // The last photo's own bookkeeping keeps the buttons from here on.
    if (last) m_hold.release();
    if (m_shoot) m_shoot(n);
}

void Burst::intervalEnded() {
    m_intervalOver = true;
    if (m_shots && m_shots->isShutterBack()) shootNext();
}

void Burst::shutterBack() {
    if (m_taken >= m_count)
        end();
    else if (m_intervalOver)
        shootNext();
}

void Burst::end() {
    m_timer.stop();
    if (m_shots) m_shots->setShutterBackHandler(nullptr);
    m_shots = nullptr;
    m_hold.release();
    m_count = m_taken = 0;
    m_shoot = nullptr;
    // Moved out and called last, with the state already cleared, so finished() may start another
    // burst without end() wiping it.
    auto finished = std::move(m_finished);
    m_finished = nullptr;
    if (finished) finished();
}
