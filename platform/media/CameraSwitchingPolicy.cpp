#include "platform/media/CameraSwitchingPolicy.h"

#include <cstdio>

#include "platform/media/CameraFactory.h"
#include "platform/media/CameraKind.h"
#include "platform/media/MediaConfiguration.h"

namespace platform {

namespace {

constexpr const char* kNoCameraNotice = "No camera found: test scene";

}  // namespace

CameraSwitchingPolicy::Switch CameraSwitchingPolicy::next(
    const std::shared_ptr<CameraDevice>& current) {
    return switchFrom(current, Reason::Chosen, {}, {});
}

CameraSwitchingPolicy::Switch CameraSwitchingPolicy::replaceLost(
    const std::shared_ptr<CameraDevice>& lost, const std::string& name, const std::string& why) {
    return switchFrom(lost, Reason::Lost, name, why);
}

CameraSwitchingPolicy::Switch CameraSwitchingPolicy::switchFrom(
    const std::shared_ptr<CameraDevice>& current, Reason reason, const std::string& lostName,
    const std::string& why) {
    std::string source;
    if (current) {
        source = current->source();
        current->stop();
    }
    if (reason == Reason::Lost) {
        m_lastLoss = why;
        m_lost.push_back(source);
    }
    std::vector<std::string> skipped;
    auto next = openNextCamera(
        source, &skipped,
        reason == Reason::Lost ? NextCamera::ReplacingLost : NextCamera::AfterCurrent, m_lost);
    for (const std::string& skip : skipped)
        std::fprintf(stderr, "snapora: camera: %s\n", skip.c_str());
    MediaConfiguration::setCamera(next);
    const CameraKind* kind = cameraKindOf(next->source());
    const bool testScene = kind && kind->testScene;
    if (testScene && (reason == Reason::Lost || !skipped.empty()))
        // No camera to go on with: said on the viewfinder while it lasts.
        MediaConfiguration::setCameraNotice(kNoCameraNotice);
    Switch made{next, {}};
    if (reason == Reason::Lost) {
        // One line on stderr: which camera, why, and what comes instead.
        std::fprintf(stderr, "snapora: camera: %s; going on with the %s\n", why.c_str(),
                     testScene ? "test scene" : ("camera " + next->source()).c_str());
        made.notice = "Camera lost: " + lostName + "\n";
    } else {
        MediaConfiguration::rememberCameraChoice(next->source());
    }
    made.notice += "Now: " + (testScene ? std::string("test scene") : next->name());
    return made;
}

}  // namespace platform
