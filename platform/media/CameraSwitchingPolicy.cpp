/*
 * Moves the camera screen from one camera to another and finds a substitute when one is lost. The
 * C key and a loss both go through switchFrom, which stops the old camera, has open walk the
 * catalogue for one that starts, and then words the notice; a camera picked by its source is
 * opened before the old one stops. m_lost holds the sources open passes over, m_retries those to
 * try again later. A retry begins with retryLost and is settled by retried or retryFailed.
 */
#include "platform/media/CameraSwitchingPolicy.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Localization.h"
#include "platform/media/CameraKind.h"
#include "platform/media/MediaConfiguration.h"

namespace platform {

namespace {

constexpr const char* kNoCameraNotice = N_("No camera found: test scene");

bool isTestScene(const std::string& source) {
    const CameraKind* kind = cameraKindOf(source);
    return kind && kind->testScene;
}

}  // namespace

CameraSwitchingPolicy::Switch CameraSwitchingPolicy::next(
    const std::shared_ptr<CameraDevice>& current) {
    // The user's choice: lost cameras are no longer waited for.
    m_retries.clear();
    // m_lost stays as it is, so a camera lost since the last picture is passed over here too.
    return switchFrom(current, Which::AfterCurrent, {}, {});
}

ErrorOr<CameraSwitchingPolicy::Switch> CameraSwitchingPolicy::choose(
    const std::shared_ptr<CameraDevice>& current, const std::string& source) {
    // TRY returns the error before anything has changed: the current camera still runs and both
    // lists are intact.
    auto chosen = TRY(m_cameras.openStarted(source));
    m_retries.clear();
    m_lost.clear();
    if (current) current->stop();
    MediaConfiguration::setCamera(chosen);
    MediaConfiguration::rememberCameraChoice(chosen->source());
    const bool scene = isTestScene(chosen->source());
    return Switch{chosen, "Now: " + (scene ? std::string("test scene") : chosen->name()), scene};
}

CameraSwitchingPolicy::Switch CameraSwitchingPolicy::replaceLost(
    const std::shared_ptr<CameraDevice>& lost, const std::string& name, const std::string& why) {
    return switchFrom(lost, Which::ReplacingLost, name, why);
}

std::shared_ptr<CameraDevice> CameraSwitchingPolicy::open(const std::string& current, Which which,
                                                          std::vector<std::string>& skipped) {
    const std::vector<std::string> order = m_cameras.sources();
    // Start after the current camera; one not in the list (lost, or a folder) starts at the top.
    std::size_t first = 0;
    // With A, B and the scene listed and B current, first is 2 and the walk goes scene, A, B. The
    // scene is matched by kind, as its source may be written differently from the listed one.
    if (which == Which::AfterCurrent)
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == current || (isTestScene(current) && isTestScene(order[i])))
                first = i + 1;
    std::string testScene;
    // An empty list skips the loop, so the modulo below never divides by zero.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string& source = order[(first + k) % order.size()];
        if (isTestScene(source)) testScene = source;
        // The current camera is passed over unless it is the only one listed; then the C key opens
        // it again.
        if (source == current && order.size() > 1) continue;
        if (!isTestScene(source) && std::ranges::find(m_lost, source) != m_lost.end()) continue;
        auto camera = m_cameras.openStarted(source);
        // Those that failed before this one are in skipped, which switchFrom prints.
        if (!camera.isError()) return camera.releaseValue();
        skipped.push_back(camera.error().message());
    }
    // The test scene always opens.
    auto scene =
        m_cameras.openStarted(testScene.empty() ? testSceneKind().usage.data() : testScene);
    VERIFY(!scene.isError());
    return scene.releaseValue();
}

CameraSwitchingPolicy::Switch CameraSwitchingPolicy::switchFrom(
    const std::shared_ptr<CameraDevice>& current, Which which, const std::string& lostName,
    const std::string& why) {
    std::string source;
    if (current) {
        source = current->source();
        current->stop();
    }
    if (which == Which::ReplacingLost) {
        m_said = source;
        // Must come before open, which reads m_lost; otherwise the camera just lost could be taken
        // again at once.
        m_lost.push_back(source);
        // A source already queued keeps the tries it has left instead of starting again at
        // kRetries.
        if (!isTestScene(source) &&
            std::ranges::none_of(m_retries, [&](const Retry& r) { return r.source == source; }))
            m_retries.push_back({source});
    }
    std::vector<std::string> skipped;
    auto next = open(source, which, skipped);
    for (const std::string& skip : skipped)
        std::fprintf(stderr, "snapora: camera: %s\n", skip.c_str());
    MediaConfiguration::setCamera(next);
    Switch made{next, {}, isTestScene(next->source())};
    if (made.testScene && (which == Which::ReplacingLost || !skipped.empty()))
        // No camera to go on with: said on the viewfinder while it lasts.
        MediaConfiguration::setCameraNotice(_(kNoCameraNotice));
    if (which == Which::ReplacingLost) {
        // One line on stderr: which camera, why, and what comes instead.
        std::fprintf(
            stderr, "snapora: camera: %s\n",
            (made.testScene ? formatText(_("%s; going on with the test scene"), why.c_str())
                            : formatText(_("%s; going on with the camera %s"), why.c_str(),
                                         next->source().c_str()))
                .c_str());
        // TRANSLATORS: the viewfinder's notice; %s names the camera that went away.
        made.notice = formatText(_("Camera lost: %s"), lostName.c_str()) + "\n";
    } else {
        MediaConfiguration::rememberCameraChoice(next->source());
    }
    // TRANSLATORS: the viewfinder's notice; %s names the camera now shown.
    made.notice +=
        formatText(_("Now: %s"), made.testScene ? _("test scene") : next->name().c_str());
    return made;
}

// Each call starts at most one camera, the first in the queue that will. With A and B lost and A
// starting but never delivering, three calls return A, its count going 3, 2, 1, 0, and only then
// is B's turn.
std::shared_ptr<CameraDevice> CameraSwitchingPolicy::retryLost() {
    const std::vector<std::string> there = m_cameras.sources();
    // One unplugged for good is not waited for.
    std::erase_if(m_retries, [&](const Retry& r) {
        return r.left <= 0 || std::ranges::find(there, r.source) == there.end();
    });
    for (Retry& retry : m_retries) {
        // Counted before the open, so a camera that does not even start uses up a try as well.
        --retry.left;
        auto camera = m_cameras.openStarted(retry.source);
        if (!camera.isError()) return camera.releaseValue();
    }
    std::erase_if(m_retries, [](const Retry& r) { return r.left <= 0; });
    return nullptr;
}

CameraSwitchingPolicy::Switch CameraSwitchingPolicy::retried(
    const std::shared_ptr<CameraDevice>& camera) {
    // Only this camera's entry goes; other lost cameras keep their tries.
    std::erase_if(m_retries, [&](const Retry& r) { return r.source == camera->source(); });
    m_lost.clear();
    MediaConfiguration::setCamera(camera);
    std::fprintf(
        stderr, "snapora: camera: %s\n",
        formatText(_("%s delivers again; going on with it"), camera->source().c_str()).c_str());
    return {camera, formatText(_("Now: %s"), camera->name().c_str()), false};
}

void CameraSwitchingPolicy::retryFailed(const std::shared_ptr<CameraDevice>& camera) {
    camera->stop();
    // An entry on its last try stays queued at 0 while the camera is being tried, so it is dropped
    // here.
    std::erase_if(m_retries, [](const Retry& r) { return r.left <= 0; });
}

}  // namespace platform
