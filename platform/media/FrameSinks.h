#pragma once

// The sinks attached to one camera. Any thread may add or remove one; the camera hands each
// frame to all of them on its capture thread. The list is copied on change, not on delivery,
// so a frame costs one lock and no allocation, and a sink is called without the lock held.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/FrameSink.h"

namespace platform {

class FrameSinks {
public:
    using List = std::vector<std::shared_ptr<FrameSink>>;

    // Adding one already there, or removing one that is not, changes nothing.
    void add(std::shared_ptr<FrameSink> sink);
    void remove(const std::shared_ptr<FrameSink>& sink);
    bool contains(const std::shared_ptr<FrameSink>& sink) const;
    std::size_t size() const;

    void deliver(const VideoFrameRef& frame) const;
    void endStream(const std::string& why) const;
    // The sinks as they are now.
    std::shared_ptr<const List> list() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const List> m_sinks = std::make_shared<const List>();
};

}  // namespace platform
