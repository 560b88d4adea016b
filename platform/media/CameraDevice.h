#pragma once

// A camera behind one interface: a PipeWire camera node, a V4L2 webcam, a folder of photos,
// or a synthetic scene.
//
// start() begins the live picture; previewFrame() answers the latest frame at a modest size
// (about 640 x 480) for the screen, and capture() delivers the next full-size frame from a
// worker thread: the caller posts it back to the run loop. Every call but the callback runs on
// the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"

namespace platform {

struct CameraFrame {
    CGImageRef image;
    // Set when the frame carries an orientation of its own (a photo from a folder); live
    // cameras leave it empty and the picture takes the device orientation at the shutter.
    std::optional<UIImageOrientation> orientation;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

class CameraDevice {
public:
    using CaptureCallback = std::function<void(ErrorOr<CameraFrame>)>;

    virtual ~CameraDevice() = default;

    // What a person calls the camera ("Integrated Camera", "synthetic 2048 x 1536").
    virtual std::string name() const = 0;
    // The --camera value that opens this camera again ("pipewire:NODE", "v4l2:/dev/video0").
    virtual std::string source() const { return name(); }
    // The stored size of a full-size frame.
    virtual PixelSize fullSize() const = 0;

    virtual ErrorOr<void> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The latest live frame, small; null before the first one arrives. A live camera's frame
    // is stored as the sensor sees it and shows turned by the device orientation, like its
    // pictures; a camera that does not follow the device gives upright frames.
    virtual CGImageRef previewFrame() = 0;
    virtual bool followsDeviceOrientation() const { return true; }
    // True for a webcam: its picture, of whatever shape, is shown whole in the viewfinder
    // area (letterboxed) rather than filling the screen, since what it shows is what is saved.
    virtual bool fitsViewfinder() const { return false; }
    // True when previewFrame() comes already turned by the picture orientation, in the shape
    // the screen shows (a 640 x 480 camera held in portrait gives 480 x 640), to be shown with
    // orientation up: a screen then only scales it, where turning a new picture each frame
    // costs a window most of its time. A synthetic scene can be drawn so.
    virtual bool drawsUprightPreview() const { return false; }
    // The orientation the next frames will be shown with (from the device orientation). A
    // synthetic camera draws its scene to show upright in it, as a sensor turned with the
    // phone would; a webcam, which does not turn with the device, ignores it.
    virtual void setPictureOrientation(UIImageOrientation orientation) { (void)orientation; }
    // Delivers the next full-size frame, or an error, on a worker thread. Works whether or not
    // the camera was started.
    virtual void capture(CaptureCallback callback) = 0;

    // Why a camera that was working no longer delivers (unplugged, node removed, PipeWire
    // stopped, nothing but broken frames); empty while it works. Any thread.
    virtual std::optional<std::string> failure() const { return std::nullopt; }
    // Called on a worker each time a new live frame is ready, so a screen can show it at
    // once instead of at its next refresh; the handler only posts to the run loop. Cameras
    // that make their live picture when asked never call it.
    virtual void setFrameHandler(std::function<void()> handler) { (void)handler; }
};

}  // namespace platform
