#pragma once

// What the host sets up for the picker and the album before the app runs: the camera (opened
// from --camera, else detected on first use), the album folder (--album), where thumbnails
// are kept and the display's scale.

#include <memory>
#include <optional>
#include <string>

#include "platform/media/CameraCatalogue.h"
#include "platform/media/CameraDevice.h"

namespace platform {

// The preference key of the camera chosen last time: its --camera source, a string.
inline constexpr const char* kCameraPreference = "CAMERA";

// What the album writes into a photo's EXIF about its taking: the camera's make and model
// and the shutter's moment ("YYYY:MM:DD HH:MM:SS").
struct ShotRecord {
    std::string make;
    std::string model;
    std::string dateTimeOriginal;
};

class MediaConfiguration {
public:
    static void setCamera(std::shared_ptr<CameraDevice> camera);
    // The configured camera; on first use without one, openDefaultCamera() with the camera
    // chosen last time (the preference kCameraPreference) first. Falling back to the
    // synthetic camera says why on stderr, once, and sets cameraNotice().
    static std::shared_ptr<CameraDevice> camera();
    // The configured camera without opening one: null before the first use.
    static std::shared_ptr<CameraDevice> cameraIfOpen();
    // Stops the configured camera, if one was opened, and the watch on the camera list (at
    // exit: their threads end before the run loop they report to).
    static void stopCamera();

    // The cameras the camera screen switches between: the machine's unless a test gives its
    // own (nullopt: the machine's again).
    static void setCameraCatalogue(std::optional<CameraCatalogue> catalogue);
    static CameraCatalogue cameraCatalogue();

    // What the viewfinder should say about the camera, if anything ("No camera found: test
    // scene"); empty when the camera is the one asked for.
    static std::string cameraNotice();
    static void setCameraNotice(std::string notice);
    // A notice the viewfinder shows once, for a few seconds, when it next appears (photos not
    // saved last time that are now in the album). takeNotice() hands it over and clears it.
    static void postNotice(std::string notice);
    static std::string takeNotice();

    // Remembers a camera the user chose (by --camera or by switching), for the next launch,
    // when its kind's choice is remembered (CameraKind.h).
    static void rememberCameraChoice(const std::string& source);

    // The last shutter release of a camera picker: set on the main loop, read by the album's
    // writer. Empty before the first shot.
    static void setLastShot(ShotRecord shot);
    static ShotRecord lastShot();
    // Make and model as the camera's kind names them (CameraKind.h), the moment now.
    static ShotRecord shotOf(const CameraDevice& camera);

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
