#pragma once

// A webcam through libv4l2, which converts whatever the device sends into BGR24. Frames are
// read on a worker thread of the camera's own and turned into BGRX pictures; the largest 4:3
// size the device offers up to 2048 x 1536 is used.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/CameraDevice.h"

namespace platform {

// The frame size to ask for, among the sizes a device offers: the largest 4:3 one within
// `limit`; else the largest of any shape within the limit; else the smallest offered. Empty
// when nothing is offered.
std::optional<PixelSize> chooseCaptureSize(const std::vector<PixelSize>& offered,
                                           PixelSize limit = {2048, 1536});

// Candidate sizes for a device that offers a range (min..max in steps) instead of a list: the
// common 4:3 sizes that fall on the grid, and the maximum.
std::vector<PixelSize> sizesInRange(PixelSize min, PixelSize max, PixelSize step);

// Three bytes B, G, R a pixel into BGRX.
void convertBGR24ToBGRX(const std::uint8_t* source, std::size_t sourceBytesPerRow,
                        std::uint8_t* destination, std::size_t destinationBytesPerRow, int width,
                        int height);

class V4L2Camera final : public CameraDevice {
public:
    // Opens the device and sets its format; the error says why when that fails ("not a video
    // capture device", "Permission denied", ...).
    static ErrorOr<std::shared_ptr<V4L2Camera>> open(const std::string& device);
    ~V4L2Camera() override;

    std::string name() const override { return "v4l2 " + m_device; }
    // A webcam stands on the desk and does not turn with the device: what it sends is upright,
    // so its live picture and its pictures keep orientation up whatever the device reports.
    bool followsDeviceOrientation() const override { return false; }
    PixelSize fullSize() const override { return m_size; }
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    CGImageRef previewFrame() override;
    // Starts the camera when it is not running.
    void capture(CaptureCallback callback) override;

private:
    V4L2Camera(std::string device, int fd, PixelSize size, std::size_t bytesPerRow);
    void run();
    void failPending(const std::string& reason);

    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    std::string m_device;
    int m_fd = -1;
    PixelSize m_size;
    std::size_t m_bytesPerRow = 0;
    std::vector<Buffer> m_buffers;

    bool m_running = false;
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;

    std::mutex m_mutex;  // guards what the worker shares
    CGImageRef m_preview;
    std::vector<CaptureCallback> m_pending;
    std::string m_failure;
};

}  // namespace platform
