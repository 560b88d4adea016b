#include "platform/media/WorkQueue.h"

#include <algorithm>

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

void WorkQueue::add(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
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
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

}  // namespace platform
