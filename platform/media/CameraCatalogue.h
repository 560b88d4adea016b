#pragma once

// The cameras the camera screen may switch between: their --camera sources in the order the
// C key goes through them (the test scene last), and a way to open one and start it. The
// machine's catalogue lists and opens through CameraFactory; a test gives one of its own
// (MediaConfiguration::setCameraCatalogue).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/CameraDevice.h"

namespace platform {

struct CameraCatalogue {
    std::function<std::vector<std::string>()> sources;
    // Opens and starts: a camera that cannot deliver is no choice. The error says why.
    std::function<ErrorOr<std::shared_ptr<CameraDevice>>(const std::string&)> openStarted;

    static CameraCatalogue machine();
};

}  // namespace platform
