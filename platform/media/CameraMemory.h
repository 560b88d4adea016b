#pragma once

// What is remembered of each camera across launches: whether its preview is mirrored, the size
// and rate chosen for it and the picture controls set on it. Kept in the preferences under one
// key of its own, by the camera's identity (CameraDevice::identity(): a webcam's serial or bus,
// not its place in the list), one table a camera:
//
//   "CAMERAS": {"bus:usb-0000:00:14.0-6 HD Webcam C270": {
//       "mirror": false,
//       "offer": {"width": 1280, "height": 720, "fps": 30, "format": "MJPEG"},
//       "controls": {"brightness": 160, "white_balance_automatic": 0, ...},
//       "seen": 1767355200}}
//
// Written through NSUserDefaults (atomically, a save merging entry by entry onto the file as
// another window left it, so that window's other cameras are kept). Values of the wrong type
// or out of range read as not remembered. The table keeps the kMaxCameras cameras seen last.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/media/CameraDevice.h"

namespace platform {

inline constexpr const char* kCamerasPreference = "CAMERAS";

class CameraMemory {
public:
    static constexpr std::size_t kMaxCameras = 64;

    struct Remembered {
        std::optional<bool> mirrored;
        std::optional<CameraOffer> offer;
        std::map<PictureControlKind, std::int64_t> controls;
    };

    static Remembered recall(const std::string& identity);

    static void rememberMirrored(const std::string& identity, bool mirrored);
    static void rememberOffer(const std::string& identity, const CameraOffer& offer);
    static void rememberControl(const std::string& identity, PictureControlKind kind,
                                std::int64_t value);
    // Reset: the camera's own defaults from now on.
    static void forgetControls(const std::string& identity);

    // Gives a camera just opened what is remembered of it, before it starts: the offer when
    // the camera still makes it (else the one nearest to it in size, then rate), and the
    // controls, the automatic ones first so a manual value is set only where its partner is
    // off. What the camera refuses is said on stderr and left as the camera has it.
    static void applyTo(CameraDevice& camera);
};

}  // namespace platform
