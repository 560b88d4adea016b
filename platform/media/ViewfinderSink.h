#pragma once

// The viewfinder as a sink: each frame made into the live picture (convertLiveFrame: about 640
// wide, what it costs in memory independent of the camera's size), the newest handed to the
// main loop. Frames that come from a capture thread are made into pictures on a worker of the
// sink's own, through a mailbox of one frame: a slow picture drops frames for the viewfinder
// alone, never for the camera or another sink. Frames a camera makes on the main loop (the
// synthetic and folder cameras) are made into pictures there at once, so a script on the
// manual clock sees the same picture every run. A frame sharing its bytes with the last one
// (a still picture sent again) makes no new picture. Until the first picture is shown, a frame
// on its way to being one counts as background work (RunLoop::startBackgroundWork), so a
// headless run shows a camera's first picture as soon as the camera says it delivers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/core/RunLoop.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/FrameSink.h"

namespace platform {

class CameraDevice;

class ViewfinderSink final : public FrameSink, public std::enable_shared_from_this<ViewfinderSink> {
public:
    struct Picture {
        CGImageRef image;
        std::optional<UIImageOrientation> orientation;  // the frame's own, if it has one
        double timestamp = 0;  // when the frame was captured, CLOCK_MONOTONIC seconds
        std::uint64_t sequence = 0;
    };
    using PictureHandler = std::function<void(const Picture&)>;
    using EndHandler = std::function<void(const std::string& why)>;

    // `camera` hears of the frames that cannot be read. The handlers run on the main loop:
    // `shown` with each new picture, `ended` when the stream ends (why is empty for a stop).
    static std::shared_ptr<ViewfinderSink> create(std::weak_ptr<CameraDevice> camera,
                                                  PictureHandler shown, EndHandler ended);
    ~ViewfinderSink() override;
    ViewfinderSink(const ViewfinderSink&) = delete;
    ViewfinderSink& operator=(const ViewfinderSink&) = delete;

    void frameArrived(const VideoFrameRef& frame) override;
    void streamEnded(const std::string& why) override;
    std::uint64_t framesDropped() const override { return m_mailbox.dropped(); }
    // Frames made into pictures so far. Any thread.
    std::uint64_t picturesMade() const { return m_made.load(); }

    // Nothing more reaches the handlers, and the worker ends. Main loop.
    void close();

private:
    ViewfinderSink(std::weak_ptr<CameraDevice> camera, PictureHandler shown, EndHandler ended);
    std::optional<Picture> makePicture(const VideoFrame& frame);
    void run();
    void publish(Picture picture);
    void showLatest();

    const std::weak_ptr<CameraDevice> m_camera;
    PictureHandler m_shown;  // main loop
    EndHandler m_ended;      // main loop
    FrameMailbox m_mailbox{1};
    std::atomic<std::uint64_t> m_made{0};
    std::atomic<bool> m_closed{false};

    std::mutex m_mutex;  // guards what follows
    std::thread m_worker;
    std::weak_ptr<const void> m_lastStorage;  // of the frame last made into a picture
    std::optional<Picture> m_latest;          // made, not yet shown
    bool m_showPosted = false;
    bool m_firstPosted = false;  // the first picture's show is posted; no new work waits for it
    std::optional<BackgroundWork> m_firstPicture;  // held while the first picture is on its way
};

}  // namespace platform
