#pragma once

// A camera with no hardware: a scene drawn with cairo (sky, sun, ground, shapes in motion and
// the time of day as text), so that no two shots are alike. Full-size frames are 1600 x 1200
// or 2048 x 1536, drawn at each shutter on a worker; the live picture is drawn at 640 x 480 on
// the main loop, over a backdrop kept from frame to frame (SyntheticScene.h).

#include <atomic>
#include <memory>

#include "platform/media/CameraDevice.h"
#include "platform/media/SyntheticScene.h"
#include "platform/media/WorkQueue.h"

namespace platform {

class SyntheticCamera final : public CameraDevice {
public:
    static std::shared_ptr<SyntheticCamera> create(PixelSize size);
    ~SyntheticCamera() override;

    std::string name() const override;
    std::string source() const override;
    PixelSize fullSize() const override { return m_size; }
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    // Upright in the picture orientation: 640 x 480, or 480 x 640 when shown sideways.
    CGImageRef previewFrame() override;
    bool drawsUprightPreview() const override { return true; }
    void capture(CaptureCallback callback) override;
    void setPictureOrientation(UIImageOrientation orientation) override { m_shownAs = orientation; }

    // How many times the live picture's backdrop has been drawn (benchmarks, tests).
    std::uint64_t previewBackdropsDrawn() const { return m_previewScene.backdropsDrawn(); }

private:
    explicit SyntheticCamera(PixelSize size);
    double sceneTime();

    PixelSize m_size;
    bool m_running = false;
    std::atomic<std::uint64_t> m_shots{0};
    std::atomic<UIImageOrientation> m_shownAs{UIImageOrientationUp};
    SyntheticScene m_previewScene;  // main thread only
    WorkQueue m_queue;
};

}  // namespace platform
