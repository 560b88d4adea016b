#pragma once

// A webcam through the V4L2 interface, reached with plain open, ioctl and mmap calls (so that
// `pw-v4l2 snapora` reaches PipeWire cameras through it too). The device's formats, sizes and
// frame intervals are read and chooseCameraOffer() picks among the ones FrameConverter reads
// (YUYV, UYVY, NV12, YU12, BGR4/RGB4-style 32-bit formats and MJPEG): the largest picture at
// 15 frames a second or more, of any shape. Frames are read on a worker thread of the
// camera's own: each makes the small live picture, and a full-size picture is made only
// while a shot waits.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/CameraDevice.h"
#include "platform/media/FrameConverter.h"

namespace platform {

// Candidate sizes for a device that offers a range (min..max in steps) instead of a list: the
// common sizes that fall on the grid, and the maximum.
std::vector<PixelSize> sizesInRange(PixelSize min, PixelSize max, PixelSize step);

class V4L2Camera final : public CameraDevice {
public:
    // Opens the device and sets its format; the error says why when that fails ("not a video
    // capture device", "Permission denied", "offers no picture format Snapora can convert").
    static ErrorOr<std::shared_ptr<V4L2Camera>> open(const std::string& device);
    ~V4L2Camera() override;

    // The card name the driver gives ("HD Webcam C270"), else the device path.
    std::string name() const override { return m_card.empty() ? m_device : m_card; }
    std::string source() const override { return "v4l2:" + m_device; }
    // A webcam stands on the desk and does not turn with the device: what it sends is upright,
    // so its live picture and its pictures keep orientation up whatever the device reports.
    bool followsDeviceOrientation() const override { return false; }
    bool fitsViewfinder() const override { return true; }
    PixelSize fullSize() const override { return m_offer.size; }
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    CGImageRef previewFrame() override;
    // Starts the camera when it is not running.
    void capture(CaptureCallback callback) override;
    std::optional<std::string> failure() const override;
    void setFrameHandler(std::function<void()> handler) override;

    const CameraOffer& offer() const { return m_offer; }
    std::uint64_t framesShown() const { return m_framesShown; }

private:
    V4L2Camera(std::string device, std::string card, int fd, CameraOffer offer,
               std::size_t bytesPerRow);
    void run();
    void fail(const std::string& reason);
    std::string prefix() const { return "v4l2: " + m_device + ": "; }

    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    std::string m_device;
    std::string m_card;
    int m_fd = -1;
    CameraOffer m_offer;
    std::size_t m_bytesPerRow = 0;
    std::vector<Buffer> m_buffers;

    bool m_running = false;
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;
    std::atomic<std::uint64_t> m_framesShown{0};

    mutable std::mutex m_mutex;  // guards what the worker shares
    CGImageRef m_preview;
    std::vector<CaptureCallback> m_pending;
    std::optional<std::string> m_failure;
    std::function<void()> m_frameHandler;
};

// One line a device that could be a camera: what --list-cameras shows.
struct V4L2DeviceInfo {
    std::string device;
    std::string card;
    std::optional<CameraOffer> best;
    std::string problem;  // why it cannot be used, when it cannot
};
// /dev/video* in order, each looked at without streaming.
std::vector<V4L2DeviceInfo> listV4L2Devices();

}  // namespace platform
