#pragma once

// A camera that is a PipeWire video source node (media.class Video/Source), the way desktop
// camera apps reach webcams today, read through libpipewire's stream API.
//
// The node's formats are read first (EnumFormat); the stream then asks for exactly the one
// chooseCameraOffer() picks: the largest picture at 15 frames a second or more, as YUY2, UYVY,
// NV12, I420, BGRx/RGBx/BGRA/RGBA or MJPEG. Each buffer is lent to the sinks as a frame on the
// PipeWire thread, without a copy, and queued back to the stream when the last of them lets go
// of it; the stream asks for enough buffers (kBuffers) that sinks holding a frame or two each
// never leave the camera without one. The camera maps each buffer's shared memory itself, so
// a frame a sink still holds when the camera is lost or stopped stays readable (a buffer in
// memory that cannot be mapped so is copied instead).
//
// The camera watches itself: a node that goes away, a PipeWire that stops, a stream that
// fails, a camera that sends no frame for a while or frames no sink can read sets failure()
// and ends its sinks' stream with the reason.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/FrameConverter.h"

namespace platform {

struct PipeWireNode {
    std::uint32_t id = 0;
    std::string name;         // node.name
    std::string description;  // node.description, else node.nick, else the name
    // device.vendor.name and device.product.name, the node's own or its device's; may be empty
    std::string vendor;
    std::string product;
    std::optional<std::uint32_t> deviceId;  // the device that made the node, if one did
    std::vector<CameraOffer> offers;
};

// The video source nodes PipeWire has now, in the order it lists them. An error when no
// PipeWire answers (it names why: no daemon, no runtime folder).
ErrorOr<std::vector<PipeWireNode>> listPipeWireCameras();

class PipeWireCamera final : public CameraDevice {
public:
    // `name` is a node's name or description. Fails when PipeWire does not answer, no such
    // video source exists, or it offers no format that can be converted.
    static ErrorOr<std::shared_ptr<PipeWireCamera>> open(const std::string& name);
    ~PipeWireCamera() override;

    // Buffers the stream asks for, and the most it takes.
    static constexpr int kBuffers = 16;
    static constexpr int kMaxBuffers = 32;

    std::string name() const override { return m_node.description; }
    std::string source() const override { return "pipewire:" + m_node.name; }
    std::string vendor() const override { return m_node.vendor; }
    std::string product() const override { return m_node.product; }
    PixelSize fullSize() const override;
    CameraOffer offer() const override;
    bool followsDeviceOrientation() const override { return false; }
    bool fitsViewfinder() const override { return true; }
    // Connects the stream without waiting for a frame. A camera that sends none within a few
    // seconds sets failure(), as a lost one does.
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    std::optional<std::string> failure() const override;

    // Frames lent to the sinks so far (benchmarks, tests).
    std::uint64_t framesDelivered() const { return m_framesDelivered; }

    struct Stream;  // the PipeWire side, used by its callbacks

protected:
    void frameWasRead() override;

private:
    PipeWireCamera(PipeWireNode node, CameraOffer offer);
    void setOffer(const CameraOffer& offer);
    // Once: the camera is lost, and its sinks hear why.
    void setFailure(const std::string& why);
    // The start is over, one way or the other: the first frame a sink could read, the
    // failure, or the time a start is given.
    void startIsOver();

    const PipeWireNode m_node;
    bool m_running = false;
    std::shared_ptr<Stream> m_stream;
    std::atomic<std::uint64_t> m_framesDelivered{0};

    mutable std::mutex m_mutex;  // guards what the PipeWire thread changes
    CameraOffer m_offer;
    std::optional<std::string> m_failure;
    // Held from start() until the start is over: headless runs wait for it before moving time
    // on, so what a script sees after a switch does not depend on timing.
    std::optional<BackgroundWork> m_starting;

    friend struct Stream;
};

}  // namespace platform
