#pragma once

// What the host sets up for the picker and the album before the app runs: the camera (opened
// from --camera, else detected on first use), the album folder (--album), where thumbnails
// are kept and the display's scale.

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

    // The desktop's shared thumbnail cache (its normal/ and large/ folders are inside).
    // Default: $XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails.
    static void setThumbnailDirectory(std::string directory);
    static std::string thumbnailDirectory();

    // Window pixels a point, as the host draws (the album picks its thumbnails' size by it).
    // Default 2.
    static void setDisplayScale(double scale);
    static double displayScale();
};

}  // namespace platform
