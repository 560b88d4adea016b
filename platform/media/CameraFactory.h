#pragma once

// Cameras by their command-line source:
//   synthetic, synthetic:3mp   the synthetic scene at 2048 x 1536
//   synthetic:2mp              the synthetic scene at 1600 x 1200
//   folder:DIR                 the photos of DIR in turn
//   v4l2:DEVICE                a webcam, e.g. v4l2:/dev/video0
//   pipewire:NAME              a PipeWire camera node, by its node name or description

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/CameraDevice.h"

namespace platform {

// An unknown source or a device that cannot open gives an error saying why.
ErrorOr<std::shared_ptr<CameraDevice>> openCamera(std::string_view source);

// One camera found on this machine: PipeWire nodes first, then V4L2 devices.
struct CameraListing {
    std::string source;       // what --camera takes
    std::string description;  // what the camera calls itself
    PixelSize largest;        // the size it would be used at (0 x 0 when it cannot be used)
    std::string problem;      // why it cannot be used, when it cannot
};
// Also says, through `notes`, why a kind of camera could not be looked for (PipeWire not
// running); each note is one line.
std::vector<CameraListing> listCameras(std::vector<std::string>* notes = nullptr);

// The camera to use when none is named: `preferred` (a source) when it opens and starts, else
// the first PipeWire camera that does, else the first V4L2 device that does, else the
// synthetic camera, with `fallbackReason` saying why no camera was taken.
std::shared_ptr<CameraDevice> openDefaultCamera(const std::string& preferred = {},
                                                std::string* fallbackReason = nullptr);

// Which camera openNextCamera looks for: the one after `current` in the list above (the
// synthetic camera comes last, then the list starts over), or, in place of a camera that was
// lost, the first one of the list that is not it.
enum class NextCamera { AfterCurrent, ReplacingLost };

// Skips cameras that do not open and start, and the sources in `avoid` (cameras lost a moment
// ago); `reasons` collects why each skipped one was skipped. Never null: the synthetic camera
// always opens.
std::shared_ptr<CameraDevice> openNextCamera(const std::string& current,
                                             std::vector<std::string>* reasons = nullptr,
                                             NextCamera which = NextCamera::AfterCurrent,
                                             const std::vector<std::string>& avoid = {});

}  // namespace platform
