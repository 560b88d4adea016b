#pragma once

// Whether saved photos are mirrored too. A photo is saved as the camera sees it (text reads
// right), whatever the live picture shows; with MIRROR_SAVED_PHOTOS on, a photo taken while
// the live picture shows mirrored (CameraSettings::mirrored()) is flipped in its pixels, not
// by an EXIF tag, so the saving screen and every viewer show it as the viewfinder did.

namespace platform {

inline constexpr const char* MIRROR_SAVED_PHOTOS = "MIRROR_SAVED_PHOTOS";

class SavedPhotoMirror {
public:
    static bool isOn();
    static void setOn(bool on);
};

}  // namespace platform
