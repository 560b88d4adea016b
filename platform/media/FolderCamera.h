#pragma once

// A camera that "takes" the photos of a folder in turn (JPEG and PNG, by file name, starting
// over after the last), each with its own EXIF orientation. While started it sends its sinks
// the photo the next shot will deliver, made small and upright (within 640 x 640, BGRx), 24
// times a second from the main loop (the same picture each time until a shot moves it on); a
// shot is the whole photo, decoded on a worker.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Timer.h"
#include "platform/media/CameraDevice.h"
#include "platform/media/CameraKind.h"
#include "platform/media/WorkQueue.h"

namespace platform {

class FolderCamera final : public CameraDevice {
public:
    static constexpr double kFramesPerSecond = 24;

    // Fails when the folder cannot be read or holds no JPEG or PNG file.
    static ErrorOr<std::shared_ptr<FolderCamera>> open(const std::string& directory);
    ~FolderCamera() override;

    std::string name() const override { return "folder " + m_directory; }
    std::string source() const override { return cameraSource(CameraKindId::Folder, m_directory); }
    // The size of the photo the next shot delivers (0 x 0 when it cannot be read).
    PixelSize fullSize() const override;
    // BGRx, the size of the small picture of the next photo, 24 frames a second.
    CameraOffer offer() const override;
    ErrorOr<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    bool followsDeviceOrientation() const override { return false; }

    const std::vector<std::string>& files() const { return m_files; }

protected:
    void requestStill() override;
    // A sink added on the main loop while the camera runs is sent a frame at once, and the
    // frames go on from then: a viewfinder coming back shows the scene of its moment.
    void sinkAdded() override;

private:
    FolderCamera(std::string directory, std::vector<std::string> files);
    void loadPreview(std::size_t index);
    void sendFrame();
    // A frame now, and the next ones a frame's time apart from now on.
    void sendFrames();

    std::string m_directory;
    std::vector<std::string> m_files;
    bool m_running = false;
    std::size_t m_next = 0;  // main thread: the file the next shot delivers
    Timer m_frames;
    std::uint64_t m_sequence = 0;

    mutable std::mutex m_mutex;  // guards the preview, made on the worker
    std::size_t m_previewIndex = static_cast<std::size_t>(-1);
    CGImageRef m_preview;
    PixelSize m_previewFullSize;

    WorkQueue m_queue;
};

}  // namespace platform
