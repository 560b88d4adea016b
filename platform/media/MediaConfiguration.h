#pragma once

// What the host sets up for the picker and the album before the app runs: the camera (opened
// from --camera, else detected on first use) and the album folder (--album).

#include <memory>
#include <string>

#include "platform/media/CameraDevice.h"

namespace platform {

class MediaConfiguration {
public:
    static void setCamera(std::shared_ptr<CameraDevice> camera);
    // The configured camera; on first use without one, openDefaultCamera().
    static std::shared_ptr<CameraDevice> camera();

    static void setAlbumDirectory(std::string directory);
    // Default: picturesDirectory() + "/Snapora".
    static std::string albumDirectory();

    // Where thumbnails are kept on disk. Default: dataHome() + "/snapora/thumbnails".
    static void setThumbnailDirectory(std::string directory);
    static std::string thumbnailDirectory();
};

}  // namespace platform
