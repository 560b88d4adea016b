#pragma once

// A camera's shots as a sink: while a shot waits, the next frame is made into a full-size
// BGRX picture on a worker of the still capture's own (so the camera's other sinks never wait
// for a whole-frame conversion) and handed to every shot waiting then. A frame that cannot be
// read is reported to the camera and the shots wait for the next one; a stream that ends fails
// them with its reason.
//
// A camera that draws its own pictures hands a frame made for the shots to stillArrived()
// instead, and its stream's frames are not taken (they are its small live pictures).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/CameraDevice.h"
#include "platform/media/FrameSink.h"
#include "platform/media/WorkQueue.h"

namespace platform {

class StillCapture final : public FrameSink {
public:
    using Callback = CameraDevice::CaptureCallback;
    enum class Takes { StreamFrames, StillsOnly };

    // `unreadable` hears of each frame that could not be read, from the worker.
    StillCapture(std::function<void(const std::string&)> unreadable, Takes takes);
    ~StillCapture() override;

    // A shot waits for the next frame. Thread-safe.
    void add(Callback callback);
    bool waiting() const;
    // Fails every shot waiting with `why`, from a worker (callers may hold their own locks).
    void fail(const std::string& why);
    // Ends the work: shots still waiting fail, and so do later ones.
    void close(const std::string& why);

    void frameArrived(const VideoFrameRef& frame) override;
    void stillArrived(const VideoFrameRef& frame);
    void streamEnded(const std::string& why) override;

private:
    void take(const VideoFrameRef& frame);

    const std::function<void(const std::string&)> m_unreadable;
    const Takes m_takes;
    mutable std::mutex m_mutex;
    std::vector<Callback> m_waiting;
    bool m_converting = false;
    bool m_closed = false;
    // Why the stream ended, until a frame comes again: shots whose frame could not be read
    // then fail rather than wait.
    std::string m_ended;
    WorkQueue m_queue;
};

}  // namespace platform
