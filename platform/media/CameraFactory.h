#pragma once

// Cameras by their command-line source:
//   synthetic, synthetic:3mp   the synthetic scene at 2048 x 1536
//   synthetic:2mp              the synthetic scene at 1600 x 1200
//   folder:DIR                 the photos of DIR in turn
//   v4l2:DEVICE                a webcam, e.g. v4l2:/dev/video0

#include <memory>
#include <string_view>

#include "platform/media/CameraDevice.h"

namespace platform {

// An unknown source or a device that cannot open gives an error saying why.
ErrorOr<std::shared_ptr<CameraDevice>> openCamera(std::string_view source);

// The first /dev/video* that opens as a webcam, else the synthetic camera; when a webcam was
// found but failed, one line on standard error says so.
std::shared_ptr<CameraDevice> openDefaultCamera();

}  // namespace platform
