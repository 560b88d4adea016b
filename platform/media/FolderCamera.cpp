/*
 * Serves the photos of a folder as if they were shots. Opening collects and sorts the file names
 * once; the main thread then steps an index through them, while decoding for the preview and for
 * captures runs on the work queue. The preview, its size and its index are shared between the two
 * threads under the mutex, and the index tells whether the stored preview belongs to the photo
 * that comes next.
 */
#include "platform/media/FolderCamera.h"

#include <algorithm>
#include <filesystem>

#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/Resampler.h"

namespace platform {

namespace {

// The extension is compared in lower case, so "A.JPG" counts. Taking unsigned char matters:
// tolower is undefined for negative values, which a plain char can hold.
bool isPhotoName(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// The upright picture fitted inside 640 x 640.
CGImageRef smallUpright(const DecodedImage& decoded) {
    CGImageRef upright = uprightImage(decoded.image, decoded.orientation);
    if (!upright) return nullptr;
    // The longer side sets the scale, and 1.0 caps it so small photos are not enlarged: 2560 x
    // 1920 gives 0.25 and 640 x 480.
    const double scale = std::min(1.0, 640.0 / std::max(upright->width(), upright->height()));
    if (scale >= 1.0) return upright;
    // At least 1 pixel a side: a 2560 x 2 strip would otherwise come out with height 0.
    const int width = std::max(1, static_cast<int>(upright->width() * scale));
    const int height = std::max(1, static_cast<int>(upright->height() * scale));
    return resampleImage(upright, width, height, ResampleFilter::Bilinear, 1);
}

}  // namespace

ErrorOr<std::shared_ptr<FolderCamera>> FolderCamera::open(const std::string& directory) {
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    if (ec) return Error("folder camera: " + directory + ": " + ec.message());
    std::vector<std::string> files;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return Error("folder camera: " + directory + ": " + ec.message());
        const auto& path = it->path();
        if (path.filename().string().starts_with(".")) continue;
        if (!it->is_regular_file(ec) || !isPhotoName(path)) continue;
        files.push_back(path.string());
    }
    // The list is never empty past this point; capture() takes a modulo by its size and indexes it
    // without a check.
    if (files.empty()) return Error("folder camera: " + directory + ": no JPEG or PNG photos");
    // Directory iteration has no promised order; sorting makes the turn of the photos repeatable.
    std::sort(files.begin(), files.end());
    return std::shared_ptr<FolderCamera>(new FolderCamera(directory, std::move(files)));
}

FolderCamera::FolderCamera(std::string directory, std::vector<std::string> files)
    : m_directory(std::move(directory)), m_files(std::move(files)) {}

FolderCamera::~FolderCamera() = default;

PixelSize FolderCamera::fullSize() const {
    {
        std::lock_guard lock(m_mutex);
        // The preview index starts at the largest size_t, so this cannot match before a preview
        // has been loaded. Without a match the photo is decoded right here, blocking the caller,
        // after the lock is released.
        if (m_previewIndex == m_next) return m_previewFullSize;
    }
    auto decoded = decodeImageFile(m_files[m_next]);
    if (decoded.isError()) return {};
    // The size as stored, before the photo's orientation is applied, the same as loadPreview()
    // records.
    return {decoded.value().image->width(), decoded.value().image->height()};
}

ErrorOr<void> FolderCamera::start() {
    m_running = true;
    loadPreview(m_next);
    return {};
}

void FolderCamera::loadPreview(std::size_t index) {
    // The index is passed by value because m_next belongs to the main thread and may have moved on
    // by the time the worker runs.
    m_queue.add([this, index] {
        auto decoded = decodeImageFile(m_files[index]);
        CGImageRef small;
        PixelSize size;
        if (!decoded.isError()) {
            small = smallUpright(decoded.value());
            size = {decoded.value().image->width(), decoded.value().image->height()};
        }
        // Locked only after the slow decoding, so previewFrame() waits for no more than this swap.
        // A photo that cannot be read still sets the index, with a null preview and size 0 x 0,
        // and fullSize() then answers that without decoding again.
        std::lock_guard lock(m_mutex);
        m_previewIndex = index;
        m_preview = std::move(small);
        m_previewFullSize = size;
    });
}

CGImageRef FolderCamera::previewFrame() {
    std::lock_guard lock(m_mutex);
    return m_preview;
}

void FolderCamera::capture(CaptureCallback callback) {
    // The path is copied and the index advanced before queueing, so two quick captures get two
    // different photos, or the same one again if the folder holds just one. A photo that fails to
    // decode uses up its turn.
    const std::string path = m_files[m_next];
    m_next = (m_next + 1) % m_files.size();
    // The live picture moves on first, so it shows the next photo once this one is delivered.
    if (m_running) loadPreview(m_next);
    m_queue.add([path, callback = std::move(callback)] {
        auto decoded = decodeImageFile(path);
        if (decoded.isError()) {
            callback(Error("folder camera: " + decoded.error().message()));
            return;
        }
        callback(CameraFrame{decoded.value().image, decoded.value().orientation});
    });
}

}  // namespace platform
