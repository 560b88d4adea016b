#pragma once

// A webcam through the V4L2 interface, reached with plain open, ioctl and mmap calls (so that
// `pw-v4l2 snapora` reaches PipeWire cameras through it too; a test gives calls of its own,
// V4L2Io). The device's formats, sizes and frame intervals are read (VIDIOC_ENUM_FMT,
// ENUM_FRAMESIZES, ENUM_FRAMEINTERVALS): every size at every rate in a format FrameConverter
// reads (YUYV, UYVY, NV12, YU12, BGR4/RGB4-style 32-bit formats and MJPEG) is an offer, and
// chooseCameraOffer() picks the one to start with: the largest picture at 15 frames a second
// or more, of any shape. Choosing another opens the device again at it. Frames are read on a
// capture thread of the camera's own and lent to the sinks without a copy: a buffer is queued
// to the driver again (by that thread, which every ioctl of the stream stays on) once the last
// sink lets go of it, and the camera asks for enough buffers (kBuffers) that sinks holding a
// frame or two each never leave the driver without one.
//
// Its picture controls are the device's (V4L2Controls.h), set while it streams.

#include <linux/videodev2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/CameraDevice.h"
#include "platform/media/CameraKind.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/V4L2Io.h"

namespace platform {

// Candidate sizes for a device that offers a range (min..max in steps) instead of a list: the
// common sizes that fall on the grid, and the maximum.
std::vector<PixelSize> sizesInRange(PixelSize min, PixelSize max, PixelSize step);
// Candidate rates for a device that offers a range of frame intervals: the common rates within
// it, and the fastest, fastest first.
std::vector<double> ratesInRange(double slowest, double fastest);

// The maker and the product a USB webcam names itself by: the manufacturer and product strings
// of the USB device above the video device in sysfs (`sysfs`/class/video4linux/videoN/device is
// the USB interface, whose parent folder is the device). Empty where they are not there (a
// device that is not USB, or one reached through pw-v4l2).
struct V4L2DeviceNames {
    std::string vendor;
    std::string product;
};
V4L2DeviceNames v4l2DeviceNames(const std::string& device, const std::string& sysfs = "/sys");

// What a device is for, from what VIDIOC_QUERYCAP and VIDIOC_ENUM_FMT say: a loopback driver
// (v4l2loopback, akvcam) or one that also takes frames to output is virtual; one whose formats
// are all grey (GREY, Y10, Y12, Y16, Y8I, ...) or whose card names it infrared is infrared.
CameraClass v4l2CameraClass(const std::string& driver, const std::string& card,
                            std::uint32_t deviceCaps, const std::vector<std::uint32_t>& fourccs);
// Who a webcam is whichever way it is reached (its bus, its card, infrared or not), the same
// for the device and for the PipeWire node made of it (api.v4l2.cap.bus_info, .card); empty
// without a bus.
std::string v4l2Identity(const std::string& busInfo, const std::string& card,
                         CameraClass cameraClass);

class V4L2Camera final : public CameraDevice {
public:
    static constexpr unsigned kBuffers = 8;

    // Opens the device and sets its format; the error says why when that fails ("not a video
    // capture device", "Permission denied", "offers no picture format Snapora can read"), with
    // the system's errno where there is one.
    static ErrorOr<std::shared_ptr<V4L2Camera>> open(const std::string& device);
    ~V4L2Camera() override;

    // The card name the driver gives ("HD Webcam C270"), else the device path.
    std::string name() const override { return m_card.empty() ? m_device : m_card; }
    std::string source() const override { return cameraSource(CameraKindId::V4L2, m_device); }
    std::string vendor() const override { return m_names.vendor; }
    std::string product() const override { return m_names.product; }
    std::string identity() const override;
    bool mirroredByDefault() const override { return m_class == CameraClass::Real; }
    CameraClass cameraClass() const { return m_class; }
    // A webcam stands on the desk and does not turn with the device: what it sends is upright,
    // so its live picture and its pictures keep orientation up whatever the device reports.
    bool followsDeviceOrientation() const override { return false; }
    bool fitsViewfinder() const override { return true; }
    PixelSize fullSize() const override { return offer().size; }
    CameraOffer offer() const override;
    std::vector<CameraOffer> offers() const override { return m_offers; }
    std::vector<PictureControl> pictureControls() const override;
    ErrorOr<void> setPictureControl(PictureControlKind kind, std::int64_t value) override;
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running || m_paused; }
    // Streaming off and on again, the device kept open with its buffers and settings.
    void pause() override;
    void resume() override;
    bool isPaused() const override { return m_paused; }
    std::optional<std::string> failure() const override;

    std::uint64_t framesDelivered() const { return m_framesDelivered; }

    struct Device;  // the open device and its mapped buffers, kept while a frame is lent
    // One way the device sends, with its own format code.
    struct Format {
        std::uint32_t fourcc;
        CameraOffer offer;
    };

protected:
    ErrorOr<void> restartAt(const CameraOffer& offer) override;

private:
    V4L2Camera(std::shared_ptr<V4L2Io> io, std::string device, std::string card,
               std::vector<Format> formats);
    // Sets the device open on `fd` to send `wanted`, and maps its buffers; the camera then
    // reads that device.
    ErrorOr<void> configure(int fd, const Format& wanted);
    // The capture thread and the stream, without a word to the sinks.
    ErrorOr<void> startStreaming();
    void stopStreaming();
    void run();
    // Waits a moment for the next filled buffer: `got` says whether one came; the reason when
    // the device can no longer be read.
    std::optional<std::string> nextBuffer(v4l2_buffer& buffer, bool& got);
    // A frame over a buffer the driver filled, lent to the sinks until the last lets go of it.
    VideoFrameRef lend(const v4l2_buffer& buffer, std::optional<std::uint32_t>& firstSequence);
    void fail(const std::string& reason);
    std::string subject() const { return "v4l2: " + m_device; }
    std::string prefix() const { return subject() + ": "; }
    void readControls();

    const std::shared_ptr<V4L2Io> m_io;
    std::string m_device;
    std::string m_card;
    std::string m_bus;
    CameraClass m_class = CameraClass::Real;
    bool m_throughPipeWire = false;  // pw-v4l2 answers for the device
    V4L2DeviceNames m_names;
    std::vector<Format> m_formats;
    std::vector<CameraOffer> m_offers;
    std::shared_ptr<Device> m_opened;
    std::size_t m_bytesPerRow = 0;

    bool m_running = false;  // streaming
    bool m_paused = false;
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;
    std::atomic<std::uint64_t> m_framesDelivered{0};

    mutable std::mutex m_mutex;  // guards m_failure, m_offer and m_controls
    std::optional<std::string> m_failure;
    CameraOffer m_offer;
    std::vector<PictureControl> m_controls;
};

// One line a device that could be a camera: what --list-cameras shows.
struct V4L2DeviceInfo {
    std::string device;
    std::string card;
    std::optional<CameraOffer> best;
    std::string problem;  // why it cannot be used, in a person's words, when it cannot
    CameraClass cameraClass = CameraClass::Real;
};
// The devices V4L2Io lists, in order, each looked at without streaming; devices that capture no
// video (the metadata nodes beside a webcam's capture node) are left out.
std::vector<V4L2DeviceInfo> listV4L2Devices();

}  // namespace platform
