#pragma once

// A camera that "takes" the photos of a folder in turn (JPEG and PNG, by file name, starting
// over after the last), each with its own EXIF orientation. The live picture is the photo the
// next shot will deliver, made small.

#include <mutex>
#include <string>
#include <vector>

#include "platform/media/CameraDevice.h"
#include "platform/media/WorkQueue.h"

namespace platform {

class FolderCamera final : public CameraDevice {
public:
    // Fails when the folder cannot be read or holds no JPEG or PNG file.
    static ErrorOr<std::shared_ptr<FolderCamera>> open(const std::string& directory);
    ~FolderCamera() override;

    std::string name() const override { return "folder " + m_directory; }
    std::string source() const override { return "folder:" + m_directory; }
    // The size of the photo the next shot delivers (0 x 0 when it cannot be read).
    PixelSize fullSize() const override;
    ErrorOr<void> start() override;
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }
    CGImageRef previewFrame() override;
    bool followsDeviceOrientation() const override { return false; }
    void capture(CaptureCallback callback) override;

    const std::vector<std::string>& files() const { return m_files; }

private:
    FolderCamera(std::string directory, std::vector<std::string> files);
    void loadPreview(std::size_t index);

    std::string m_directory;
    std::vector<std::string> m_files;
    bool m_running = false;
    std::size_t m_next = 0;  // main thread: the file the next capture delivers

    mutable std::mutex m_mutex;  // guards the preview, made on the worker
    std::size_t m_previewIndex = static_cast<std::size_t>(-1);
    CGImageRef m_preview;
    PixelSize m_previewFullSize;

    WorkQueue m_queue;
};

}  // namespace platform
