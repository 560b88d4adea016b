#pragma once

// A queue of jobs run off the main loop by worker threads of its own, started in the order
// they were added. With one worker (the default) jobs run one at a time and finish in that
// order too; services use one for the work they keep off the main loop (album writes,
// captures) and post their reports back with RunLoop::post. More workers suit independent
// jobs (thumbnails), which may then finish out of order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class WorkQueue {
public:
    // workers below 1 count as 1.
    explicit WorkQueue(int workers = 1);
    // Runs the jobs already queued, then stops the threads.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    int workers() const { return m_workers; }

    // Thread-safe. The threads start with the first job.
    void add(std::function<void()> job);

    // For a queue that lives as long as the process and whose jobs may be dropped (thumbnails,
    // decodes nobody waits for): at exit, the jobs not yet started are dropped and the running
    // ones waited for, before the statics they use go. Those statics (the main run loop,
    // caches) must exist before this call: exit destroys in reverse order of creation.
    void stopAtExit();
    // A queue of that kind, never destroyed (a job may post to the main loop at exit), made
    // after the main loop so that it stops first.
    static WorkQueue& lastingForProcess();
    // Drops the jobs not yet started and waits for the threads to end; later jobs are dropped.
    void stopNow();
    // The jobs waiting for a worker. Thread-safe.
    std::size_t pendingJobs() const;

private:
    void run();

    const int m_workers;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace platform
