#pragma once

// A camera that is a PipeWire video source node (media.class Video/Source), the way desktop
// camera apps reach webcams today, read through libpipewire's stream API.
//
// The node's formats are read first (EnumFormat); the stream then asks for exactly the one
// chooseCameraOffer() picks: the largest picture at 15 frames a second or more, as YUY2, UYVY,
// NV12, I420, BGRx/RGBx/BGRA/RGBA or MJPEG. Frames arrive on the PipeWire thread, which makes
// the small live picture from each one and a full-size picture only when a shot waits.
//
// The camera watches itself: a node that goes away, a PipeWire that stops, a stream that
// fails or a camera that sends no whole frame for a while sets failure(), fails a shot that
// waits, and stops the live picture.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/CameraDevice.h"
#include "platform/media/FrameConverter.h"

namespace platform {

struct PipeWireNode {
    std::uint32_t id = 0;
    std::string name;         // node.name
    std::string description;  // node.description, else node.nick, else the name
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

    std::string name() const override { return m_node.description; }
    std::string source() const override { return "pipewire:" + m_node.name; }
    PixelSize fullSize() const override { return m_offer.size; }
    bool followsDeviceOrientation() const override { return false; }
    bool fitsViewfinder() const override { return true; }
    // Connects the stream without waiting for a frame. A camera that sends none within a few
    // seconds sets failure(), as a lost one does; until then previewFrame() is null.
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    CGImageRef previewFrame() override;
    void capture(CaptureCallback callback) override;
    std::optional<std::string> failure() const override;
    void setFrameHandler(std::function<void()> handler) override;

    const CameraOffer& offer() const { return m_offer; }
    // Live frames that became pictures, and frames dropped as broken (benchmarks, tests).
    std::uint64_t framesShown() const { return m_framesShown; }
    std::uint64_t framesBroken() const { return m_framesBroken; }

    struct Stream;  // the PipeWire side, used by its callbacks

private:
    PipeWireCamera(PipeWireNode node, CameraOffer offer);

    PipeWireNode m_node;
    CameraOffer m_offer;
    bool m_running = false;
    std::unique_ptr<Stream> m_stream;
    std::function<void()> m_frameHandler;
    std::atomic<std::uint64_t> m_framesShown{0};
    std::atomic<std::uint64_t> m_framesBroken{0};

    friend struct Stream;
};

}  // namespace platform
