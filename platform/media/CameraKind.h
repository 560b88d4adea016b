#pragma once

// The kinds of camera, one entry each saying all there is to know about the kind: the
// --camera source that names one (PREFIX or PREFIX:ARGUMENT), how its cameras are listed and
// opened, what --help says of it, whether choosing one is remembered for the next launch, and
// how a photo names such a camera in its EXIF Make and Model. The factory, the command line,
// the host, the picker's switching and the album's EXIF all ask this table.
//
//   pipewire:NAME   a PipeWire camera node, by node name or description
//   v4l2:DEVICE     a V4L2 webcam, e.g. v4l2:/dev/video0
//   folder:DIR      the photos of a folder, one a shot
//   synthetic       the test scene at 2048 x 1536 (synthetic:3mp too; synthetic:2mp 1600 x 1200)

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/CameraDevice.h"

namespace platform {

// What a camera is for: a real one shows the scene before it; an infrared one (a face-login
// camera, seen by its grey-only formats or its name) and a virtual one (v4l2loopback, the OBS
// virtual camera: by driver, card and capabilities) come after the real ones and are never
// taken by default.
enum class CameraClass { Real, Infrared, Virtual };

// One camera found on this machine.
struct CameraListing {
    std::string source;       // what --camera takes
    std::string description;  // what the camera calls itself
    PixelSize largest;        // the size it would be used at (0 x 0 when it cannot be used)
    // Why it cannot be used, in a person's words ("no permission to open it", "in use by
    // another program", "offers no picture format Snapora can read (it offers ...)").
    std::string problem;
    CameraClass cameraClass = CameraClass::Real;
};

// What a photo's EXIF says of the camera that took it; an empty make is left out.
struct CameraNames {
    std::string make;
    std::string model;
};

enum class CameraChoice { Remembered, Forgotten };

// Names a kind in code, so that only the table spells its prefix.
enum class CameraKindId { PipeWire, V4L2, Folder, TestScene };

struct CameraKind {
    CameraKindId id;
    std::string_view prefix;  // "pipewire"
    std::string_view usage;   // how --help writes a source of the kind: "pipewire:NAME"
    std::string_view help;    // what --help says of it, one line
    // Every form a source of the kind takes, for an error about an unknown one.
    std::string_view forms;
    // Why `argument` (what follows "PREFIX:", none for PREFIX alone) names no camera of the
    // kind ("needs a device"); empty when it may name one.
    std::string (*checkArgument)(std::optional<std::string_view> argument);
    ErrorOr<std::shared_ptr<CameraDevice>> (*open)(std::string_view argument);
    // The kind's cameras on this machine, in their own order; `notes` says why the kind
    // could not be looked at (PipeWire not running). Null for a kind nobody lists (a folder).
    std::vector<CameraListing> (*list)(std::vector<std::string>* notes);
    CameraChoice choice;
    CameraNames (*names)(const CameraDevice& camera);
    // The test scene: it stands in when no camera can be used, comes after every camera in
    // the round of the C key, and always opens.
    bool testScene;
};

// In the order cameras are looked for and listed.
const std::vector<CameraKind>& cameraKinds();
const CameraKind& cameraKind(CameraKindId id);
// The source that names a camera of the kind: "PREFIX:ARGUMENT", or PREFIX alone for none
// (cameraSource(CameraKindId::V4L2, "/dev/video0") is "v4l2:/dev/video0").
std::string cameraSource(CameraKindId id, std::optional<std::string_view> argument);
// The test scene's source for a picture of `size`: its own form for each size it is drawn at,
// the plain prefix for the default size (and any other).
std::string testSceneSource(PixelSize size);
// The kind a source is of, by its prefix; null for a source of no kind.
const CameraKind* cameraKindOf(std::string_view source);
// What follows the prefix and its colon; none for the prefix alone.
std::optional<std::string_view> cameraSourceArgument(const CameraKind& kind,
                                                     std::string_view source);
// Every form of every kind, as a person reads them: "pipewire:NAME, v4l2:DEVICE, ...".
std::string cameraSourceForms();
// Whether a source names a camera of some kind (which it may still fail to open).
bool isValidCameraSource(std::string_view source);
// The error for a source of no kind, or with an argument its kind refuses; it names the
// forms a source takes.
Error badCameraSource(std::string_view source);
// The test scene's kind.
const CameraKind& testSceneKind();

// Why a camera cannot be used, in a person's words, from the error opening or starting it
// gave: "no permission to open it", "in use by another program", "unplugged", else what the
// error itself says of the camera (without naming it again).
std::string describeCameraProblem(const Error& error);
std::string describeCameraProblem(int systemError);

}  // namespace platform
