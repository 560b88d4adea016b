#pragma once

// A camera with no hardware: a scene drawn with cairo (sky, sun, ground, shapes in motion and
// the time of day as text), so that no two shots are alike. While started it sends its sinks
// a BGRx frame 24 times a second, drawn on the main loop at 640 x 480 upright in the picture
// orientation (480 x 640 when shown sideways), over a backdrop kept from frame to frame
// (SyntheticScene.h); the scene moves with the run loop's clock, so a headless run sees the
// same frames every time. A shot is drawn apart at the full size, 1600 x 1200 or 2048 x 1536,
// on a worker.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/core/Timer.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/SyntheticScene.h"
#include "platform/media/WorkQueue.h"

namespace platform {

class SyntheticCamera final : public CameraDevice {
public:
    static constexpr double kFramesPerSecond = 24;

    static std::shared_ptr<SyntheticCamera> create(PixelSize size);
    ~SyntheticCamera() override;

    std::string name() const override;
    std::string source() const override;
    PixelSize fullSize() const override { return m_size; }
    // BGRx at 24 frames a second, the size of the frames drawn for the orientation now.
    CameraOffer offer() const override;
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    // No frames drawn while paused; the first one after is of the scene's moment.
    void pause() override;
    void resume() override;
    bool isPaused() const override { return m_paused; }
    void setPictureOrientation(UIImageOrientation orientation) override { m_shownAs = orientation; }

    // Draws and sends the next frame now (what the timer does).
    void sendFrame();
    // How many times the live picture's backdrop has been drawn (benchmarks, tests).
    std::uint64_t previewBackdropsDrawn() const { return m_previewScene.backdropsDrawn(); }

protected:
    void requestStill() override;
    // A sink added on the main loop while the camera runs is sent a frame at once, and the
    // frames go on from then: a viewfinder coming back shows the scene of its moment.
    void sinkAdded() override;

private:
    explicit SyntheticCamera(PixelSize size);
    // A frame now, and the next ones a frame's time apart from now on.
    void sendFrames();
    double sceneTime();
    PixelSize frameSize() const;

    PixelSize m_size;
    bool m_running = false;
    bool m_paused = false;
    std::atomic<std::uint64_t> m_shots{0};
    std::atomic<UIImageOrientation> m_shownAs{UIImageOrientationUp};
    std::uint64_t m_sequence = 0;
    Timer m_frames;
    SyntheticScene m_previewScene;  // main thread only
    WorkQueue m_queue;
};

}  // namespace platform
