#pragma once

// Wakes the window's event wait when another thread posts work to the main run loop, so the
// loop can sleep in SDL_WaitEvent instead of polling. A helper thread waits on the run loop's
// post queue and pushes one wake event per batch; it waits for the loop to take the batch
// (acknowledge) before it looks again.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class PostWaker {
public:
    explicit PostWaker(std::function<void()> wake);
    ~PostWaker();
    PostWaker(const PostWaker&) = delete;
    PostWaker& operator=(const PostWaker&) = delete;

    // The loop has run what was posted.
    void acknowledge();

private:
    void run();

    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_acknowledged = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace platform
