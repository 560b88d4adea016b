#pragma once

// A serial queue on a worker thread of its own: jobs run one at a time, in the order they were
// added. Services use one for the work they keep off the main loop (album writes, thumbnails,
// captures) and post their reports back with RunLoop::post.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class WorkQueue {
public:
    WorkQueue() = default;
    // Runs the jobs already queued, then stops the thread.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Thread-safe. The thread starts with the first job.
    void add(std::function<void()> job);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace platform
