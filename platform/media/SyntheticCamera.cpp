#include "platform/media/SyntheticCamera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/media/CameraKind.h"

namespace platform {

namespace {

// Where the scene's motion starts: a moment with the sun up and the shapes apart.
constexpr double kSceneEpoch = 20.0;

std::string timeOfDay() {
    char text[32];
    // On a manual clock (headless runs, tests) the stamp is that clock's time, so the same
    // script gives the same pictures.
    if (RunLoop::main().manualClock()) {
        const auto millis = static_cast<long long>(std::llround(RunLoop::main().now() * 1000));
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", millis / 3600000 % 24,
                      millis / 60000 % 60, millis / 1000 % 60, millis % 1000);
        return text;
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

}  // namespace

std::shared_ptr<SyntheticCamera> SyntheticCamera::create(PixelSize size) {
    return std::shared_ptr<SyntheticCamera>(new SyntheticCamera(size));
}

SyntheticCamera::SyntheticCamera(PixelSize size)
    : CameraDevice(StillSource::DrawnApart), m_size(size) {}

SyntheticCamera::~SyntheticCamera() { m_frames.stop(); }

std::string SyntheticCamera::name() const {
    char text[48];
    std::snprintf(text, sizeof text, "synthetic %d x %d", m_size.width, m_size.height);
    return text;
}

std::string SyntheticCamera::source() const { return testSceneSource(m_size); }

PixelSize SyntheticCamera::frameSize() const {
    const int width = 640;
    const int height = std::max(1, width * m_size.height / std::max(1, m_size.width));
    const UIImageOrientation shownAs = m_shownAs.load();
    const bool sideways = shownAs == UIImageOrientationLeft || shownAs == UIImageOrientationRight ||
                          shownAs == UIImageOrientationLeftMirrored ||
                          shownAs == UIImageOrientationRightMirrored;
    return sideways ? PixelSize{height, width} : PixelSize{width, height};
}

CameraOffer SyntheticCamera::offer() const {
    return {CameraPixelFormat::BGRx, frameSize(), kFramesPerSecond};
}

ErrorOr<void> SyntheticCamera::start() {
    if (m_running) return {};
    m_running = true;
    sendFrames();
    return {};
}

void SyntheticCamera::sinkAdded() {
    if (m_running && !m_paused && RunLoop::isMainThread()) sendFrames();
}

// The frames' beat goes on while paused, drawing nothing, so the frames after are those an
// unpaused camera would have drawn.
void SyntheticCamera::pause() {
    if (m_running) m_paused = true;
}

void SyntheticCamera::resume() {
    if (!m_paused) return;
    m_paused = false;
    if (m_running) sendFrame();
}

void SyntheticCamera::sendFrames() {
    sendFrame();
    m_frames.startRepeating(1.0 / kFramesPerSecond, [this] {
        if (!m_paused) sendFrame();
    });
}

void SyntheticCamera::stop() {
    if (!m_running) return;
    m_running = false;
    m_paused = false;
    m_frames.stop();
    endStream({});
}

double SyntheticCamera::sceneTime() {
    // The scene moves with the run loop's clock, so a headless run with its manual clock sees
    // the same motion every time; each shot moves it on too, so two shots in the same instant
    // still differ.
    return kSceneEpoch + RunLoop::main().now() + 0.37 * static_cast<double>(m_shots.load());
}

void SyntheticCamera::sendFrame() {
    const PixelSize size = frameSize();
    CGImageRef picture = m_previewScene.render(size.width, size.height, sceneTime(), timeOfDay(),
                                               UIImageOrientationUp);
    // Drawn upright for the screen: the frame shows as it is.
    if (picture) deliver(frameOfPicture(picture, m_sequence++, UIImageOrientationUp));
}

void SyntheticCamera::requestStill() {
    const double t = sceneTime();
    const std::uint64_t shot = ++m_shots;
    const PixelSize size = m_size;
    const UIImageOrientation shownAs = m_shownAs.load();
    // The stamp is read here, on the main loop, which owns the clock.
    m_queue.add([this, t, shot, size, shownAs, stamp = timeOfDay()] {
        char caption[64];
        std::snprintf(caption, sizeof caption, "%s  #%llu", stamp.c_str(),
                      static_cast<unsigned long long>(shot));
        CGImageRef image = renderSyntheticScene(size.width, size.height, t, caption, shownAs);
        if (!image) return failStills(_("synthetic camera: out of memory for a frame"));
        // Stored as the sensor's landscape frame: the picture takes the device orientation.
        deliverStill(frameOfPicture(image, shot, std::nullopt));
    });
}

}  // namespace platform
