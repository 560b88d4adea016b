#pragma once

// A camera with no hardware: a scene drawn with cairo (sky, sun, ground, shapes in motion and
// the time of day as text), so that no two shots are alike. Full-size frames are 1600 x 1200
// or 2048 x 1536, drawn at each shutter; the live picture is drawn at 640 x 480.

#include <atomic>
#include <memory>

#include "platform/media/CameraDevice.h"
#include "platform/media/WorkQueue.h"

namespace platform {

// Draws the scene at `seconds` (of its own motion) with `caption` as its text, turned so that the picture shows
// it upright when displayed with the orientation shownAs (a stored 2048 x 1536 picture shown
// "right" displays 1536 x 2048 with the sky at the top). BGRX; null when the size is invalid
// or memory is short.
CGImageRef renderSyntheticScene(int width, int height, double seconds, const std::string& caption,
                                UIImageOrientation shownAs = UIImageOrientationUp);

class SyntheticCamera final : public CameraDevice {
public:
    static std::shared_ptr<SyntheticCamera> create(PixelSize size);
    ~SyntheticCamera() override;

    std::string name() const override;
    PixelSize fullSize() const override { return m_size; }
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    CGImageRef previewFrame() override;
    void capture(CaptureCallback callback) override;
    void setPictureOrientation(UIImageOrientation orientation) override { m_shownAs = orientation; }

private:
    explicit SyntheticCamera(PixelSize size);
    double sceneTime();

    PixelSize m_size;
    bool m_running = false;
    std::atomic<std::uint64_t> m_shots{0};
    std::atomic<UIImageOrientation> m_shownAs{UIImageOrientationUp};
    WorkQueue m_queue;
};

}  // namespace platform
