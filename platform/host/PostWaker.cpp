#include "platform/host/PostWaker.h"

#include <chrono>

#include "platform/core/RunLoop.h"

namespace platform {

namespace {
// Long waits cost one wake-up of the helper thread each, nothing on the main thread.
constexpr double kIdleWait = 2.0;
}  // namespace

PostWaker::PostWaker(std::function<void()> wake) : m_wake(std::move(wake)) {
    m_thread = std::thread([this] { run(); });
}

PostWaker::~PostWaker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_condition.notify_all();
    // Ends the helper's wait on the post queue.
    RunLoop::main().post([] {});
    m_thread.join();
}

void PostWaker::acknowledge() {
    {
        std::lock_guard lock(m_mutex);
        m_acknowledged = true;
    }
    m_condition.notify_all();
}

void PostWaker::run() {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
        }
        const auto start = Clock::now();
        RunLoop::main().waitForPost(kIdleWait);
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        // A full wait means nothing was posted.
        if (waited >= kIdleWait * 0.99) continue;
        std::unique_lock lock(m_mutex);
        if (m_stop) return;
        m_acknowledged = false;
        lock.unlock();
        m_wake();
        lock.lock();
        m_condition.wait(lock, [this] { return m_acknowledged || m_stop; });
    }
}

}  // namespace platform
