/*
 * Keeps whether a camera's picture shows mirrored, and whether saved photos do, in the user's
 * preferences. Nothing is cached: each call reads the defaults afresh, so a choice set through
 * setMirrored shows at the next isMirrored.
 */
#include "platform/media/CameraMirror.h"

#include "platform/core/NSUserDefaults.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/CameraKind.h"

namespace platform {

namespace {

constexpr const char* kMirror = "mirror";

}  // namespace

std::string CameraMirror::identity(const CameraDevice& camera) { return camera.source(); }

bool CameraMirror::facesUser(const CameraDevice& camera) {
    const CameraKind* kind = cameraKindOf(camera.source());
    return kind && kind->facing == CameraFacing::User;
}

bool CameraMirror::isMirrored(const CameraDevice& camera) {
    const nlohmann::json cameras = NSUserDefaults::standardUserDefaults()->objectForKey(CAMERAS);
    if (cameras.is_object()) {
        const auto entry = cameras.find(identity(camera));
        if (entry != cameras.end() && entry->is_object()) {
            const auto mirror = entry->find(kMirror);
            // A missing entry or a value that is not a boolean counts as no choice made, and falls
            // through to the default below.
            if (mirror != entry->end() && mirror->is_boolean()) return mirror->get<bool>();
        }
    }
    return facesUser(camera);
}

void CameraMirror::setMirrored(const CameraDevice& camera, bool mirrored) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The whole table is read, changed and stored back, so other cameras and this camera's other
    // keys survive. Anything that is not an object is replaced by an empty one first.
    nlohmann::json cameras = defaults->objectForKey(CAMERAS);
    if (!cameras.is_object()) cameras = nlohmann::json::object();
    nlohmann::json& entry = cameras[identity(camera)];
    if (!entry.is_object()) entry = nlohmann::json::object();
    entry[kMirror] = mirrored;
    defaults->setObject(std::move(cameras), CAMERAS);
}

bool CameraMirror::mirrorsSavedPhotos() {
    return NSUserDefaults::standardUserDefaults()->boolForKey(MIRROR_SAVED_PHOTOS);
}

void CameraMirror::setMirrorsSavedPhotos(bool on) {
    NSUserDefaults::standardUserDefaults()->setBool(on, MIRROR_SAVED_PHOTOS);
}

}  // namespace platform
