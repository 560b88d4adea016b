#pragma once

// A camera that is a PipeWire video source node (media.class Video/Source), the way desktop
// camera apps reach webcams today, read through libpipewire's stream API.
//
// The node's formats are read first (EnumFormat), each size at each rate an offer; the stream
// then asks for exactly the one chooseCameraOffer() picks, the largest picture at 15 frames a
// second or more, as YUY2, UYVY, NV12, I420, BGRx/RGBx/BGRA/RGBA or MJPEG, or the one chosen
// later (a new stream connects at it). Its picture controls are the node's PropInfo params,
// their values its Props, set on the node (pw_node_set_param) through a proxy the stream's
// connection binds and watched there for the node's own changes. Each buffer is lent to the
// sinks as a frame on the PipeWire thread, without a copy, and queued back to the stream when
// the last of them lets go of it; the stream asks for enough buffers (kBuffers) that sinks
// holding a frame or two each never leave the camera without one. The camera maps each
// buffer's shared memory itself, so a frame a sink still holds when the camera is lost, stopped
// or restarted at another size stays readable (a buffer in memory that cannot be mapped so is
// copied instead).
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
#include "platform/media/CameraKind.h"
#include "platform/media/FrameConverter.h"

struct spa_dict;
struct spa_pod;

namespace platform {

struct PipeWireNode {
    std::uint32_t id = 0;
    std::string name;         // node.name
    std::string description;  // node.description, else node.nick, else the name
    // device.vendor.name and device.product.name, the node's own or its device's; may be empty
    std::string vendor;
    std::string product;
    std::optional<std::uint32_t> deviceId;  // the device that made the node, if one did
    std::vector<CameraOffer> offers;        // as the node lists them (EnumFormat)
    std::vector<std::string> unreadable;    // formats it offers that cannot be converted
    std::vector<PictureControl> controls;   // PropInfo, with the values of Props
    // What the node (or its device) says of the camera behind it: device.serial, object.path,
    // api.v4l2.cap.bus_info, .card, .driver and .device_caps, node.virtual.
    std::string serial;
    std::string objectPath;
    std::string bus;
    std::string card;
    std::string driver;
    std::uint32_t deviceCaps = 0;
    bool isVirtual = false;

    // Real, infrared (grey formats only, or so named) or virtual (a loopback driver, or a node
    // that says it is virtual).
    CameraClass cameraClass() const;
    // Who the camera is across launches: its serial and card, else its V4L2 bus and card (as
    // V4L2Camera names the same webcam), else its object path, else its node name.
    std::string identity() const;
    // Why it cannot be used, if it cannot: no format Snapora reads (naming those it offers).
    std::string problem() const;
};

// Whether a registry global (its type and properties) is a camera: a node of media.class
// Video/Source.
bool isPipeWireCamera(const char* type, const spa_dict* props);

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
    std::string source() const override {
        return cameraSource(CameraKindId::PipeWire, m_node.name);
    }
    std::string vendor() const override { return m_node.vendor; }
    std::string product() const override { return m_node.product; }
    std::string identity() const override { return m_node.identity(); }
    bool mirroredByDefault() const override { return m_node.cameraClass() == CameraClass::Real; }
    PixelSize fullSize() const override;
    CameraOffer offer() const override;
    std::vector<CameraOffer> offers() const override { return m_offers; }
    // The node's controls (its PropInfo), with the values its Props say, or those set since.
    // A value set before the stream connects is set on the node as it connects.
    std::vector<PictureControl> pictureControls() const override;
    ErrorOr<void> setPictureControl(PictureControlKind kind, std::int64_t value) override;
    bool followsDeviceOrientation() const override { return false; }
    bool fitsViewfinder() const override { return true; }
    // Connects the stream without waiting for a frame. A camera that sends none within a few
    // seconds sets failure(), as a lost one does.
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    // The stream made inactive and active again, its link to the node kept: reconnecting
    // would cost a device (or a test node) a stream of its own each time.
    void pause() override;
    void resume() override;
    bool isPaused() const override { return m_paused; }
    std::optional<std::string> failure() const override;

    // Frames lent to the sinks so far (benchmarks, tests).
    std::uint64_t framesDelivered() const { return m_framesDelivered; }

    struct Stream;  // the PipeWire side, used by its callbacks

protected:
    void frameWasRead() override;
    ErrorOr<void> restartAt(const CameraOffer& offer) override;

private:
    PipeWireCamera(PipeWireNode node, CameraOffer offer);
    // The stream to the node, asking for offer(); and its end, without a word to the sinks
    // (the stream goes with the pointer returned).
    ErrorOr<void> connect();
    std::shared_ptr<Stream> disconnect();
    // From the stream's node proxy: what the node says of its controls now. Loop thread.
    void controlDescribed(PictureControl control);
    void controlValuesSaid(const spa_pod* props);
    void setOffer(const CameraOffer& offer);
    // Once: the camera is lost, and its sinks hear why.
    void setFailure(const std::string& why);
    // The start is over, one way or the other: the first frame a sink could read, the
    // failure, or the time a start is given.
    void startIsOver();

    const PipeWireNode m_node;
    const std::vector<CameraOffer> m_offers;
    bool m_running = false;
    bool m_paused = false;
    std::shared_ptr<Stream> m_stream;
    std::atomic<std::uint64_t> m_framesDelivered{0};

    mutable std::mutex m_mutex;  // guards what the PipeWire thread changes
    CameraOffer m_offer;
    std::vector<PictureControl> m_controls;
    // Values set here, by kind, sent again whenever the stream connects.
    std::vector<std::pair<PictureControlKind, std::int64_t>> m_wanted;
    std::optional<std::string> m_failure;
    // Held from start() until the start is over: headless runs wait for it before moving time
    // on, so what a script sees after a switch does not depend on timing.
    std::optional<BackgroundWork> m_starting;

    friend struct Stream;
};

}  // namespace platform
