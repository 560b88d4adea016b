/*
 * Keeps the settings shared by the whole process in one struct behind one mutex; the static
 * methods lock it and copy values in or out, so a caller never holds a reference into it. Looking
 * for a camera is done with the lock released, and the result is installed only if no other camera
 * was set meanwhile. Notices to CameraSettings and the stopping of a camera also happen outside
 * the lock.
 */
#include "platform/media/MediaConfiguration.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/core/RunLoop.h"
#include "platform/media/CameraFactory.h"
#include "platform/media/CameraKind.h"
#include "platform/media/CameraSettings.h"
#include "platform/media/CameraWatch.h"

namespace platform {

namespace {

// The fields below the mutex are read and written only while it is held.
struct State {
    std::mutex mutex;
    std::shared_ptr<CameraDevice> camera;
    std::string albumDirectory;
    std::string thumbnailDirectory;
    double displayScale = 2;
    std::string cameraNotice;
    std::string onceNotice;
    ShotRecord lastShot;
    std::optional<CameraCatalogue> catalogue;
};

// Made on the first call, which C++ guards against two threads arriving at once, so it needs no
// set-up.
State& state() {
    static State s;
    return s;
}

}  // namespace

void MediaConfiguration::setCamera(std::shared_ptr<CameraDevice> camera) {
    {
        std::lock_guard lock(state().mutex);
        state().camera = std::move(camera);
        // The notice spoke of the camera being replaced, so it goes in the same locked step.
        state().cameraNotice.clear();
    }
    // Called after the lock is gone: the mutex is not recursive, so asking for the camera again
    // from in there would otherwise deadlock. On other threads the call is skipped.
    if (RunLoop::isMainThread()) CameraSettings::shared().cameraInUseChanged();
}

std::shared_ptr<CameraDevice> MediaConfiguration::cameraIfOpen() {
    std::lock_guard lock(state().mutex);
    return state().camera;
}

std::shared_ptr<CameraDevice> MediaConfiguration::camera() {
    {
        std::lock_guard lock(state().mutex);
        if (state().camera) return state().camera;
    }
    // Looked for outside the lock: it talks to PipeWire and opens devices.
    const std::string preferred =
        NSUserDefaults::standardUserDefaults()->stringForKey(kCameraPreference);
    std::string why;
    auto chosen = openDefaultCamera(preferred, &why);
    std::shared_ptr<CameraDevice> taken;
    {
        std::lock_guard lock(state().mutex);
        // Another thread may have set a camera during the search. The first one in wins, and
        // `chosen`, declared outside this block, is let go after the lock is released.
        if (state().camera) return state().camera;
        state().camera = std::move(chosen);
        if (!why.empty()) {
            std::fprintf(
                stderr, "snapora: %s\n",
                formatText(_("no camera found (%s); showing the test scene"), why.c_str()).c_str());
            state().cameraNotice = _("No camera found: test scene");
        }
        // Copied under the lock, since the shared field may be changed by another thread as soon
        // as the block ends.
        taken = state().camera;
    }
    if (RunLoop::isMainThread()) CameraSettings::shared().cameraInUseChanged();
    return taken;
}

void MediaConfiguration::stopCamera() {
    std::shared_ptr<CameraDevice> camera;
    {
        std::lock_guard lock(state().mutex);
        // The copy keeps the device alive while it stops without the lock. The field is not reset,
        // so cameraIfOpen() goes on returning the stopped camera.
        camera = state().camera;
    }
    if (camera) camera->stop();
    CameraWatch::shared().stop();
}

void MediaConfiguration::setCameraCatalogue(std::optional<CameraCatalogue> catalogue) {
    std::lock_guard lock(state().mutex);
    state().catalogue = std::move(catalogue);
}

CameraCatalogue MediaConfiguration::cameraCatalogue() {
    std::lock_guard lock(state().mutex);
    // machine() runs with the lock held, so it must not call back into this class.
    return state().catalogue ? *state().catalogue : CameraCatalogue::machine();
}

void MediaConfiguration::postNotice(std::string notice) {
    std::lock_guard lock(state().mutex);
    state().onceNotice = std::move(notice);
}

std::string MediaConfiguration::takeNotice() {
    std::lock_guard lock(state().mutex);
    // Reading and clearing in one locked step means two callers cannot both get the same notice.
    return std::exchange(state().onceNotice, {});
}

std::string MediaConfiguration::cameraNotice() {
    std::lock_guard lock(state().mutex);
    return state().cameraNotice;
}

void MediaConfiguration::setCameraNotice(std::string notice) {
    std::lock_guard lock(state().mutex);
    state().cameraNotice = std::move(notice);
}

void MediaConfiguration::rememberCameraChoice(const std::string& source) {
    const CameraKind* kind = cameraKindOf(source);
    // A source of no known kind, or of a kind not remembered, leaves the earlier preference as it
    // was.
    if (!kind || kind->choice != CameraChoice::Remembered) return;
    NSUserDefaults::standardUserDefaults()->setString(source, kCameraPreference);
}

void MediaConfiguration::setAlbumDirectory(std::string directory) {
    std::lock_guard lock(state().mutex);
    state().albumDirectory = std::move(directory);
}

std::string MediaConfiguration::albumDirectory() {
    std::lock_guard lock(state().mutex);
    // The default is worked out on each call and not stored, so setting an empty directory brings
    // it back.
    if (state().albumDirectory.empty()) return picturesDirectory() + "/Snapora";
    return state().albumDirectory;
}

void MediaConfiguration::setThumbnailDirectory(std::string directory) {
    std::lock_guard lock(state().mutex);
    state().thumbnailDirectory = std::move(directory);
}

std::string MediaConfiguration::thumbnailDirectory() {
    std::lock_guard lock(state().mutex);
    if (state().thumbnailDirectory.empty()) return cacheHome() + "/thumbnails";
    return state().thumbnailDirectory;
}

void MediaConfiguration::setDisplayScale(double scale) {
    std::lock_guard lock(state().mutex);
    // Zero, a negative number and NaN all fail this test and leave the last scale in place.
    if (scale > 0) state().displayScale = scale;
}

double MediaConfiguration::displayScale() {
    std::lock_guard lock(state().mutex);
    return state().displayScale;
}

}  // namespace platform

namespace platform {

void MediaConfiguration::setLastShot(ShotRecord shot) {
    std::lock_guard lock(state().mutex);
    state().lastShot = std::move(shot);
}

ShotRecord MediaConfiguration::lastShot() {
    std::lock_guard lock(state().mutex);
    return state().lastShot;
}

// Only builds the record; setLastShot() is what stores it. For a source of no known kind the make
// stays empty and the model is the device's own name.
ShotRecord MediaConfiguration::shotOf(const CameraDevice& camera) {
    ShotRecord shot;
    if (const CameraKind* kind = cameraKindOf(camera.source())) {
        const CameraNames names = kind->names(camera);
        shot.make = names.make;
        shot.model = names.model;
    } else {
        shot.model = camera.name();
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Four digits of year, five fields of two digits and five separators make 19 characters, 20
    // with the terminator, so 32 is enough.
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    shot.dateTimeOriginal = text;
    return shot;
}

}  // namespace platform
