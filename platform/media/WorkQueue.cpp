/*
 * Workers share one deque, guarded by a mutex, and sleep on a condition until there is a job or a
 * stop. The stop flag is set in two ways: the destructor leaves the queued jobs to be run, while
 * stopNow() clears them first. Queues registered for exit are stopped through stopNow() by an
 * atexit handler.
 */
#include "platform/media/WorkQueue.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/RunLoop.h"

namespace platform {

WorkQueue::WorkQueue(int workers) : m_workers(std::max(workers, 1)) {}

WorkQueue::~WorkQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_condition.notify_all();
    for (auto& thread : m_threads)
        if (thread.joinable()) thread.join();
}

namespace {

std::mutex& exitMutex() {
    static auto* mutex = new std::mutex;  // never destroyed: used while exiting
    return *mutex;
}

std::vector<WorkQueue*>& queuesToStopAtExit() {
    static auto* queues = new std::vector<WorkQueue*>;
    return *queues;
}

void stopQueuesAtExit() {
    std::vector<WorkQueue*> queues;
    {
        std::lock_guard lock(exitMutex());
        // Taking the whole list lets the queues stop without the lock held; a later handler finds
        // it empty unless more were registered.
        queues.swap(queuesToStopAtExit());
    }
    for (auto* queue : queues) queue->stopNow();
}

}  // namespace

void WorkQueue::stopAtExit() {
    std::lock_guard lock(exitMutex());
    auto& queues = queuesToStopAtExit();
    if (std::find(queues.begin(), queues.end(), this) != queues.end()) return;
    // A handler per registration, so each runs before the statics made ahead of it go.
    queues.push_back(this);
    std::atexit(stopQueuesAtExit);
}

WorkQueue& WorkQueue::lastingForProcess() {
    (void)RunLoop::main();
    auto* made = new WorkQueue;
    made->stopAtExit();
    return *made;
}

void WorkQueue::stopNow() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
        // The threads are moved out so that joining happens unlocked: a worker needs this mutex to
        // see the stop.
        threads.swap(m_threads);
    }
    m_condition.notify_all();
    for (auto& thread : threads) {
        if (!thread.joinable()) continue;
        // A job that ends the process from its worker cannot wait for itself.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

std::size_t WorkQueue::pendingJobs() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

void WorkQueue::add(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        // Also keeps a stopped queue, whose thread list is empty, from starting workers again.
        if (m_stopping) return;
        m_jobs.push_back(std::move(job));
        if (m_threads.empty())
            for (int i = 0; i < m_workers; ++i) m_threads.emplace_back([this] { run(); });
    }
    m_condition.notify_one();
}

void WorkQueue::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_condition.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Tested instead of the stop flag, so jobs left by the destructor still run before the
            // worker ends.
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs unlocked, so a job may itself call add().
        job();
    }
}

}  // namespace platform
