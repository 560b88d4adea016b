#pragma once

// A camera behind one interface: a PipeWire camera node, a V4L2 webcam, a folder of photos,
// or a synthetic scene.
//
// A started camera pushes every frame of its stream to the sinks attached to it (FrameSink.h)
// on its capture thread, as the camera sent it: a device's frames in its own format, without a
// copy (its buffer goes back to it when the last reference to the frame is dropped); the
// cameras that make pictures of their own send BGRx frames. offer() says what the stream
// delivers (format, size, rate) before the first frame. The viewfinder is one sink
// (ViewfinderSink), a shot's still another (StillCapture); a recorder or an analyser is a
// third kind, attached the same way.
//
// capture() delivers the next full-size picture from a worker thread: the caller posts it
// back to the run loop. A camera that fails (unplugged, node removed, PipeWire stopped,
// nothing but broken frames) sets failure() and ends its sinks' stream with the reason.
//
// Calls run on the main thread but for addSink, removeSink, failure and the reports of sinks
// on frames they could not read, which any thread may make.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/CameraOffer.h"
#include "platform/media/FrameSinks.h"
#include "platform/media/PictureControl.h"

namespace platform {

class StillCapture;

struct CameraFrame {
    CGImageRef image;
    // Set when the frame carries an orientation of its own (a photo from a folder); live
    // cameras leave it empty and the picture takes the device orientation at the shutter.
    std::optional<UIImageOrientation> orientation;
};

class CameraDevice {
public:
    using CaptureCallback = std::function<void(ErrorOr<CameraFrame>)>;

    virtual ~CameraDevice();

    // What a person calls the camera ("Integrated Camera", "synthetic 2048 x 1536").
    virtual std::string name() const = 0;
    // The --camera value that opens this camera again ("pipewire:NODE", "v4l2:/dev/video0").
    virtual std::string source() const { return name(); }
    // The maker and the product as the device itself names them (PipeWire's
    // device.vendor.name and device.product.name, a USB webcam's manufacturer and product);
    // empty when it does not say.
    virtual std::string vendor() const { return {}; }
    virtual std::string product() const { return {}; }
    // The stored size of a full-size picture (a shot).
    virtual PixelSize fullSize() const = 0;
    // What the stream delivers: its frames' format, size and rate. Before the first frame it is
    // what was asked for; a device that settles on another format says so from then on.
    virtual CameraOffer offer() const = 0;
    // Every way the camera can send, largest first: each size at each of its rates, at one size
    // and rate the cheapest format to read (see cameraOfferList). offer() is one of them. A
    // camera that draws its own pictures offers only offer().
    virtual std::vector<CameraOffer> offers() const { return {offer()}; }
    // Sends `offer` (one of offers()) from now on; a running stream restarts at it and keeps
    // its sinks, which see frames of the new size from then on. An offer the camera does not
    // make is refused (Invalid).
    virtual ErrorOr<void> chooseOffer(const CameraOffer& offer);

    // The picture controls the camera offers, in pictureControlKinds() order, with their values
    // now; none for a camera without any.
    virtual std::vector<PictureControl> pictureControls() const { return {}; }
    // Sets a control (brought into its range and steps); the frames show it from the next one
    // the camera makes with it. Refused (Unsupported) for a control the camera does not offer,
    // and while the control is inactive (its automatic partner on) or read-only.
    virtual ErrorOr<void> setPictureControl(PictureControlKind kind, std::int64_t value);

    // Who the camera is across launches, whatever its place in the list or its device path
    // (a webcam's serial, its bus), for what is remembered of it. Its source by default.
    virtual std::string identity() const { return source(); }
    // Whether the preview shows the camera mirrored unless told otherwise: true for a webcam
    // that faces its user; a test scene, a folder, an infrared or a virtual camera are not.
    virtual bool mirroredByDefault() const { return false; }

    // Called when the camera's offers, its offer or its controls changed on the camera's own
    // side (a PipeWire node that says new values), from any thread; one observer at a time,
    // none with an empty function.
    void setSettingsObserver(std::function<void()> observer);

    virtual ErrorOr<void> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // A started camera nobody sees (CameraDemand) pauses its stream and keeps its device, its
    // sinks and its settings: no frames, no work, no stream ended; resume() sends frames again
    // within a few of its frames' time. A paused camera is still running; capture() resumes it,
    // stop() ends its stream as any other's. A camera with no stream of its own does nothing.
    virtual void pause() {}
    virtual void resume() {}
    virtual bool isPaused() const { return false; }

    // A live camera's frames are stored as the sensor sees them and show turned by the device
    // orientation, like its pictures; a camera that does not follow the device gives upright
    // frames. A frame with an orientation of its own shows with that one.
    virtual bool followsDeviceOrientation() const { return true; }
    // True for a webcam: its picture, of whatever shape, is shown whole in the viewfinder
    // area (letterboxed) rather than filling the screen, since what it shows is what is saved.
    virtual bool fitsViewfinder() const { return false; }
    // The orientation the next frames will be shown with (from the device orientation). A
    // synthetic camera draws its scene to show upright in it, as a sensor turned with the
    // phone would; a webcam, which does not turn with the device, ignores it.
    virtual void setPictureOrientation(UIImageOrientation orientation) { (void)orientation; }

    // Delivers the next full-size picture, or an error, on a worker thread, through the
    // camera's still capture: the next frame the stream sends, or for a camera that makes its
    // pictures, one made at full size. Starts the camera when it is not running.
    virtual void capture(CaptureCallback callback);
    // Whether a shot waits for its picture (a paused camera resumed for it stays on till then).
    bool awaitsStill() const;

    // Why a camera that was working no longer delivers; empty while it works. Any thread.
    virtual std::optional<std::string> failure() const { return std::nullopt; }

    // Any thread. A sink added twice is added once; removing one not added does nothing.
    void addSink(std::shared_ptr<FrameSink> sink);
    void removeSink(const std::shared_ptr<FrameSink>& sink);
    bool hasSink(const std::shared_ptr<FrameSink>& sink) const;

    // What a sink found on reading a frame, from any thread: a camera whose frames no sink can
    // read (MJPEG data that does not decode) is lost after kUnreadableInARow of them.
    void frameRead();
    void frameUnreadable(const std::string& why);
    static constexpr int kUnreadableInARow = 30;

protected:
    // How a camera makes a shot's picture: from the next frame of its stream (a device's
    // frames are full size), or drawn apart at full size by a camera that streams small
    // pictures of its own (requestStill() then deliverStill()).
    enum class StillSource { NextFrame, DrawnApart };
    explicit CameraDevice(StillSource stills = StillSource::NextFrame);

    // To every sink, on the capture thread.
    void deliver(const VideoFrameRef& frame) const;
    // A full-size frame made for the shots waiting (StillSource::DrawnApart), any thread; or
    // why none could be made.
    void deliverStill(const VideoFrameRef& frame) const;
    void failStills(const std::string& why) const;
    // The stream stops for every sink (`why` empty for a plain stop); shots waiting fail with
    // the reason.
    void endStream(const std::string& why) const;
    // A shot waits: a camera that draws its pictures draws one at full size.
    virtual void requestStill() {}
    // A sink read a frame (on the sink's thread): the camera delivers.
    virtual void frameWasRead() {}
    // A sink was added, on the thread that added it.
    virtual void sinkAdded() {}
    // Sends `offer` (one of offers(), not offer()) from now on, restarting a running stream at
    // it without ending its sinks' stream. Refused by a camera that offers only one way.
    virtual ErrorOr<void> restartAt(const CameraOffer& offer);
    // Tells the settings observer, if any; any thread.
    void settingsChanged() const;
    // Frames sinks could not read since one last was, and why the latest could not; and all
    // of them since the camera was made.
    int unreadableInARow() const;
    std::string lastUnreadable() const;
    std::uint64_t framesUnreadable() const;

private:
    // Shared with the still capture's worker, which may report after the camera is gone.
    struct Readings {
        std::atomic<int> unreadableInARow{0};
        std::atomic<std::uint64_t> total{0};
        std::mutex mutex;  // guards last
        std::string last;
        void unreadable(const std::string& why);
    };

    const StillSource m_stills;
    const std::shared_ptr<Readings> m_readings;
    FrameSinks m_sinks;
    const std::shared_ptr<StillCapture> m_still;  // attached with the first shot
    std::once_flag m_stillAttached;
    mutable std::mutex m_observerMutex;  // guards m_settingsObserver
    std::function<void()> m_settingsObserver;
};

}  // namespace platform
