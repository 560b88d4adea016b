#pragma once

// The camera screen's pages of the desktop panel, as the platform's camera picker offers them:
//
//   Camera   the cameras to choose from ("camera:SOURCE", a reason under each that cannot be
//            used), the size ("size:1280x720") and rate ("rate:30") of the one in use, mirror
//            (M) and "mirror saved photos too"
//   Picture  the picture controls the camera offers, with their own ranges and menus
//            ("control:brightness"), and Reset
//   Video    record (R), with the time recorded; format, quality, the length and size limits;
//            the microphone ("microphone:NAME", or none) and its level
//
// Every change goes through the same objects the keys and the command line use
// (CameraSettings, RecordingSession, RecordingSettings, MicrophoneChoice), so the panel shows
// what they hold whoever changed it.

#include <vector>

#include "platform/ui/PanelContent.h"

class UIImagePickerController;

namespace platform {

class CameraPanelContent {
public:
    static void addSections(UIImagePickerController& picker, std::vector<PanelSection>& sections);

    static std::vector<PanelItem> cameraItems(UIImagePickerController& picker);
    static std::vector<PanelItem> pictureItems();
    static std::vector<PanelItem> videoItems();
};

}  // namespace platform
