#pragma once

// A webcam through the V4L2 interface, reached with plain open, ioctl and mmap calls (so that
// `pw-v4l2 snapora` reaches PipeWire cameras through it too). The device's formats, sizes and
// frame intervals are read and chooseCameraOffer() picks among the ones FrameConverter reads
// (YUYV, UYVY, NV12, YU12, BGR4/RGB4-style 32-bit formats and MJPEG): the largest picture at
// 15 frames a second or more, of any shape. Frames are read on a capture thread of the
// camera's own and lent to the sinks without a copy: a buffer is queued to the driver again
// (by that thread, which every ioctl of the stream stays on) once the last sink lets go of it,
// and the camera asks for enough buffers (kBuffers) that sinks holding a frame or two each
// never leave the driver without one.

#include <linux/videodev2.h>

#include <atomic>
#include <memory>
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

// The maker and the product a USB webcam names itself by: the manufacturer and product strings
// of the USB device above the video device in sysfs (`sysfs`/class/video4linux/videoN/device is
// the USB interface, whose parent folder is the device). Empty where they are not there (a
// device that is not USB, or one reached through pw-v4l2).
struct V4L2DeviceNames {
    std::string vendor;
    std::string product;
};
V4L2DeviceNames v4l2DeviceNames(const std::string& device, const std::string& sysfs = "/sys");

class V4L2Camera final : public CameraDevice {
public:
    static constexpr unsigned kBuffers = 8;

    // Opens the device and sets its format; the error says why when that fails ("not a video
    // capture device", "Permission denied", "offers no picture format Snapora can convert").
    static ErrorOr<std::shared_ptr<V4L2Camera>> open(const std::string& device);
    ~V4L2Camera() override;

    // The card name the driver gives ("HD Webcam C270"), else the device path.
    std::string name() const override { return m_card.empty() ? m_device : m_card; }
    std::string source() const override { return "v4l2:" + m_device; }
    std::string vendor() const override { return m_names.vendor; }
    std::string product() const override { return m_names.product; }
    // A webcam stands on the desk and does not turn with the device: what it sends is upright,
    // so its live picture and its pictures keep orientation up whatever the device reports.
    bool followsDeviceOrientation() const override { return false; }
    bool fitsViewfinder() const override { return true; }
    PixelSize fullSize() const override { return m_offer.size; }
    CameraOffer offer() const override { return m_offer; }
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    std::optional<std::string> failure() const override;

    std::uint64_t framesDelivered() const { return m_framesDelivered; }

    struct Device;  // the open device and its mapped buffers, kept while a frame is lent

private:
    V4L2Camera(std::string device, std::string card, std::shared_ptr<Device> opened,
               CameraOffer offer, std::size_t bytesPerRow);
    void run();
    // Waits a moment for the next filled buffer: `got` says whether one came; the reason when
    // the device can no longer be read.
    std::optional<std::string> nextBuffer(v4l2_buffer& buffer, bool& got);
    // A frame over a buffer the driver filled, lent to the sinks until the last lets go of it.
    VideoFrameRef lend(const v4l2_buffer& buffer, std::optional<std::uint32_t>& firstSequence);
    void fail(const std::string& reason);
    std::string prefix() const { return "v4l2: " + m_device + ": "; }

    std::string m_device;
    std::string m_card;
    V4L2DeviceNames m_names;
    std::shared_ptr<Device> m_opened;
    CameraOffer m_offer;
    std::size_t m_bytesPerRow = 0;

    bool m_running = false;
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;
    std::atomic<std::uint64_t> m_framesDelivered{0};

    mutable std::mutex m_mutex;  // guards m_failure
    std::optional<std::string> m_failure;
};

// One line a device that could be a camera: what --list-cameras shows.
struct V4L2DeviceInfo {
    std::string device;
    std::string card;
    std::optional<CameraOffer> best;
    std::string problem;  // why it cannot be used, when it cannot
};
// /dev/video* in order, each looked at without streaming; devices that capture no video
// (the metadata nodes beside a webcam's capture node) are left out.
std::vector<V4L2DeviceInfo> listV4L2Devices();

}  // namespace platform
