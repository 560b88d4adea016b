#pragma once

// Whether a camera's live picture shows mirrored, and whether saved photos are mirrored too.
//
// A camera that faces the person in front of the screen (a PipeWire or V4L2 webcam) shows
// mirrored until the person says otherwise (M); the test scene and a folder show as they are.
// The choice is kept per camera in the preferences, under CAMERAS, in the entry of the
// camera's identity ({"CAMERAS": {"pipewire:Integrated Camera": {"mirror": false}}}), beside
// what else is kept of that camera; entries are merged one by one when the file is saved.
//
// Saved photos are as the camera sees them (text reads right), unless MIRROR_SAVED_PHOTOS is
// on: then a photo taken while the picture shows mirrored is flipped in its pixels, so the
// saving screen and every viewer show it as the viewfinder did.

#include <string>

namespace platform {

class CameraDevice;

inline constexpr const char* CAMERAS = "CAMERAS";
inline constexpr const char* MIRROR_SAVED_PHOTOS = "MIRROR_SAVED_PHOTOS";

class CameraMirror {
public:
    // The key of the camera's entry under CAMERAS.
    static std::string identity(const CameraDevice& camera);
    static bool facesUser(const CameraDevice& camera);

    static bool isMirrored(const CameraDevice& camera);
    static void setMirrored(const CameraDevice& camera, bool mirrored);

    static bool mirrorsSavedPhotos();
    static void setMirrorsSavedPhotos(bool on);
};

}  // namespace platform
