/*
 * Turns source strings into cameras through the table of camera kinds. openStartedCamera() builds
 * on openCamera() and reports each outcome to CameraWatch. openDefaultCamera() takes the sorted
 * list, tries the cameras one after another through openStartedCamera(), and ends at the test
 * scene when none of them starts.
 */
#include "platform/media/CameraFactory.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/Localization.h"
#include "platform/media/CameraMemory.h"
#include "platform/media/CameraWatch.h"

namespace platform {

namespace {

std::shared_ptr<CameraDevice> openTestScene() {
    // Opened directly from its kind, so neither CameraMemory nor CameraWatch is involved, and
    // start() is not called here.
    const CameraKind& kind = testSceneKind();
    auto camera = kind.open({});
    VERIFY(!camera.isError());
    return camera.releaseValue();
}

bool isTestScene(const std::string& source) {
    const CameraKind* kind = cameraKindOf(source);
    return kind && kind->testScene;
}

}  // namespace

ErrorOr<std::shared_ptr<CameraDevice>> openCamera(std::string_view source) {
    const CameraKind* kind = cameraKindOf(source);
    if (!kind || !isValidCameraSource(source)) return badCameraSource(source);
    // A source without an argument opens its kind with an empty one.
    auto camera = TRY(kind->open(cameraSourceArgument(*kind, source).value_or(std::string_view())));
    // Applied before openStartedCamera() calls start(), so the stream begins with these settings.
    CameraMemory::applyTo(*camera);
    return camera;
}

ErrorOr<std::shared_ptr<CameraDevice>> openStartedCamera(const std::string& source) {
    auto opened = openCamera(source);
    if (opened.isError()) {
        CameraWatch::shared().noteFailure(source, describeCameraProblem(opened.error()));
        return opened.releaseError();
    }
    auto camera = opened.releaseValue();
    // A camera that opens but does not start counts as a failure too, and is let go of on return.
    if (auto started = camera->start(); started.isError()) {
        CameraWatch::shared().noteFailure(source, describeCameraProblem(started.error()));
        return started.releaseError();
    }
    CameraWatch::shared().noteStarted(source);
    return camera;
}

std::vector<CameraListing> listCameras(std::vector<std::string>* notes) {
    std::vector<CameraListing> cameras;
    for (const CameraKind& kind : cameraKinds()) {
        // A kind without a list function can still be opened by its source.
        if (!kind.list) continue;
        auto found = kind.list(notes);
        cameras.insert(cameras.end(), std::make_move_iterator(found.begin()),
                       std::make_move_iterator(found.end()));
    }
    // Real cameras first, then infrared and virtual ones, then the test scene.
    std::ranges::stable_sort(cameras, {}, [](const CameraListing& c) {
        // The sort is stable, so cameras of equal rank keep the order their kinds gave: test
        // scene, virtual, real A, real B becomes real A, real B, virtual, test scene.
        return isTestScene(c.source) ? 2 : c.cameraClass == CameraClass::Real ? 0 : 1;
    });
    return cameras;
}

std::shared_ptr<CameraDevice> openDefaultCamera(const std::string& preferred,
                                                std::string* fallbackReason) {
    std::vector<std::string> notes;
    auto cameras = listCameras(&notes);
    // The scene is taken out so that it is not tried as a camera; it is opened only at the end.
    std::erase_if(cameras, [](const CameraListing& c) { return isTestScene(c.source); });
    std::vector<std::string> tried;
    // A preferred camera that is not listed is passed over without a reason being noted.
    if (!preferred.empty() &&
        std::any_of(cameras.begin(), cameras.end(),
                    [&](const CameraListing& c) { return c.source == preferred; })) {
        auto camera = openStartedCamera(preferred);
        if (!camera.isError()) return camera.releaseValue();
        tried.push_back(camera.error().message());
    }
    for (const CameraListing& c : cameras) {
        // Already tried above, so it is not opened or reported twice.
        if (c.source == preferred) continue;
        if (!c.problem.empty()) {
            // The kind is the part before the colon: "v4l2:/dev/video0" described as "Webcam" with
            // the problem "busy" gives "v4l2: Webcam: busy".
            tried.push_back(c.source.substr(0, c.source.find(':')) + ": " + c.description + ": " +
                            c.problem);
            continue;
        }
        // An infrared or a virtual camera is taken only when chosen.
        if (c.cameraClass != CameraClass::Real) continue;
        auto camera = openStartedCamera(c.source);
        if (!camera.isError()) return camera.releaseValue();
        tried.push_back(camera.error().message());
    }
    // Written only on the way to the test scene; when a camera starts, the caller's string is left
    // as it was.
    if (fallbackReason) {
        std::string why;
        for (const auto& t : tried) why += (why.empty() ? "" : "; ") + t;
        if (why.empty()) {
            why = _("no PipeWire camera and no V4L2 device");
            for (const auto& n : notes) why += "; " + n;
        }
        *fallbackReason = why;
    }
    return openTestScene();
}

}  // namespace platform
