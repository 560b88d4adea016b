#pragma once

// Frames pushed from a camera to the sinks attached to it.
//
// A camera hands every frame it receives to each attached sink, on its capture thread, as a
// shared, immutable VideoFrame: the bytes as the camera sent them (MJPEG, YUY2, NV12, ...) with
// their size, strides and capture timestamp. A sink that only reads a frame never copies it;
// the camera's buffer goes back to it when the last reference is dropped.
//
// frameArrived() must return at once. A sink with slow work (a recorder, a full-size shot, an
// analyser) hands frames to a worker of its own through a FrameMailbox, which keeps a bounded
// number of frames and drops the oldest it cannot take, counting them: a slow sink drops
// frames for itself and never stalls the camera or another sink.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/media/FrameConverter.h"

namespace platform {

struct VideoFrame {
    struct Plane {
        const std::uint8_t* data = nullptr;
        std::size_t stride = 0;  // bytes a row; 0 for a compressed frame
        std::size_t size = 0;    // bytes of the plane (the whole frame for MJPEG)
    };

    CameraPixelFormat format = CameraPixelFormat::YUY2;
    int width = 0;
    int height = 0;
    // One plane for packed and compressed formats, two for NV12, three for I420.
    std::array<Plane, 3> planes{};
    int planeCount = 1;
    // When the camera captured it: seconds on CLOCK_MONOTONIC, the clock V4L2 and PipeWire
    // stamp buffers with (not the run loop's clock, which is manual in headless runs).
    double timestamp = 0;
    // The stream's frame number, from 0 at start(); a gap is frames the camera or its
    // driver dropped before we saw them.
    std::uint64_t sequence = 0;
    // Set when the frame carries an orientation of its own (a photo from a folder).
    std::optional<UIImageOrientation> orientation;
    // Keeps the bytes alive: the camera's buffer, returned to it when the frame is dropped,
    // or a picture of our own.
    std::shared_ptr<const void> storage;

    // The planes of a frame sent in one block of `size` bytes, the first plane `stride` bytes a
    // row (0: the tightest): NV12's UV plane and I420's U and V planes after its luma.
    void setOneBlock(const std::uint8_t* data, std::size_t size, std::size_t stride);

    // The frame as FrameConverter takes it: one block, or the planes of NV12 and I420 each
    // where it lies.
    RawFrame raw() const {
        RawFrame r{format, planes[0].data, planes[0].size, width, height, planes[0].stride, {}};
        if (planeCount == 1) return r;
        // Planes that follow one another in one block are read as that block.
        bool contiguous = true;
        for (int i = 1; i < planeCount; ++i) {
            const Plane& before = planes[static_cast<std::size_t>(i - 1)];
            contiguous =
                contiguous && planes[static_cast<std::size_t>(i)].data == before.data + before.size;
        }
        if (contiguous) {
            r.size = totalSize();
            return r;
        }
        for (int i = 1; i < planeCount && i < 3; ++i) {
            const Plane& p = planes[static_cast<std::size_t>(i)];
            r.chroma[i - 1] = {p.data, p.stride, p.size};
        }
        return r;
    }
    std::size_t totalSize() const {
        std::size_t bytes = 0;
        for (int i = 0; i < planeCount; ++i) bytes += planes[static_cast<std::size_t>(i)].size;
        return bytes;
    }
};

using VideoFrameRef = std::shared_ptr<const VideoFrame>;

// Now on the clock of VideoFrame::timestamp: CLOCK_MONOTONIC, in seconds.
double captureClockNow();
// A device's own stamp of a frame when it is one on that clock (within a second before now),
// else now: devices and producers stamp with clocks of their own too.
double captureTimeFrom(double stamp);

// A frame over a picture of our own (BGRx, or BGRA for one with alpha), stamped now: the
// picture's pixels are its bytes, kept alive by it.
VideoFrameRef frameOfPicture(const CGImageRef& picture, std::uint64_t sequence,
                             std::optional<UIImageOrientation> orientation);

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // On the camera's capture thread; returns at once.
    virtual void frameArrived(const VideoFrameRef& frame) = 0;
    // The camera stopped delivering to this sink (stopped, or lost: `why` says why, empty for
    // a plain stop). On the capture thread or the main thread; no frame follows until the
    // camera starts again.
    virtual void streamEnded(const std::string& why) { (void)why; }
    // Frames this sink could not take in time and let go (never counts frames it chose to skip).
    virtual std::uint64_t framesDropped() const { return 0; }
};

// A sink's frameArrived() is called with the camera's lock on its sinks released, so a sink may
// add or remove sinks from there; one removed while a frame is being handed out may still get
// that frame (the camera keeps it alive meanwhile), never a later one.

// A bounded queue of frames between a capture thread and one worker. put() never blocks: a
// full mailbox drops its oldest frame and counts it. take() waits for a frame or close().
class FrameMailbox {
public:
    explicit FrameMailbox(std::size_t capacity = 2) : m_capacity(capacity ? capacity : 1) {}

    void put(VideoFrameRef frame) {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        if (m_frames.size() == m_capacity) {
            m_frames.pop_front();
            ++m_dropped;
        }
        m_frames.push_back(std::move(frame));
        m_ready.notify_one();
    }
    // The next frame, or null once closed and empty.
    VideoFrameRef take() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_closed || !m_frames.empty(); });
        if (m_frames.empty()) return nullptr;
        auto frame = std::move(m_frames.front());
        m_frames.pop_front();
        return frame;
    }
    // Wakes take() for good; frames still queued are taken first.
    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ready.notify_all();
    }
    std::uint64_t dropped() const {
        std::lock_guard lock(m_mutex);
        return m_dropped;
    }

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<VideoFrameRef> m_frames;
    std::uint64_t m_dropped = 0;
    bool m_closed = false;
};

}  // namespace platform
