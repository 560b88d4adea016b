/*
 * Keeps a camera's sinks in an immutable list that add and remove replace under the lock. Delivery
 * takes a snapshot and calls the sinks unlocked, so a change made meanwhile shows from the next
 * call on.
 */
#include "platform/media/FrameSinks.h"

#include <algorithm>

namespace platform {

void FrameSinks::add(std::shared_ptr<FrameSink> sink) {
    if (!sink) return;
    std::lock_guard lock(m_mutex);
    if (std::ranges::find(*m_sinks, sink) != m_sinks->end()) return;
    // Changed in a copy, never in place: a delivery may be walking the old list at this moment.
    auto changed = std::make_shared<List>(*m_sinks);
    changed->push_back(std::move(sink));
    m_sinks = std::move(changed);
}

void FrameSinks::remove(const std::shared_ptr<FrameSink>& sink) {
    std::shared_ptr<const List> before;  // the last reference may go outside the lock
    std::lock_guard lock(m_mutex);
    if (std::ranges::find(*m_sinks, sink) == m_sinks->end()) return;
    auto changed = std::make_shared<List>(*m_sinks);
    std::erase(*changed, sink);
    // Locals are destroyed in reverse order, so the lock is released before the old list; a sink's
    // destructor run from here may call back into this object without deadlock.
    before = std::exchange(m_sinks, std::move(changed));
}

bool FrameSinks::contains(const std::shared_ptr<FrameSink>& sink) const {
    std::lock_guard lock(m_mutex);
    return std::ranges::find(*m_sinks, sink) != m_sinks->end();
}

std::size_t FrameSinks::size() const {
    std::lock_guard lock(m_mutex);
    return m_sinks->size();
}

std::shared_ptr<const FrameSinks::List> FrameSinks::list() const {
    std::lock_guard lock(m_mutex);
    return m_sinks;
}

void FrameSinks::deliver(const VideoFrameRef& frame) const {
    const auto sinks = list();
    for (const auto& sink : *sinks) sink->frameArrived(frame);
}

void FrameSinks::endStream(const std::string& why) const {
    const auto sinks = list();
    for (const auto& sink : *sinks) sink->streamEnded(why);
}

}  // namespace platform
