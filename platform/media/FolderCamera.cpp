/*
 * Lists a folder's photos once, then acts as a camera: a repeating timer on the main loop sends a
 * small picture while jobs on m_queue decode previews and stills. A preview job stores the
 * picture, its index and the photo's full size together under m_mutex, where sendFrame() and
 * fullSize() read them. m_next picks the photo and moves on only when a still is requested.
 */
#include "platform/media/FolderCamera.h"

#include <algorithm>
#include <filesystem>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/Resampler.h"

namespace platform {

namespace {

bool isPhotoName(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // tolower() is undefined for the negative values a plain char can hold, hence the unsigned
    // parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// The upright picture fitted inside 640 x 640.
CGImageRef smallUpright(const DecodedImage& decoded) {
    CGImageRef upright = uprightImage(decoded.image, decoded.orientation);
    if (!upright) return nullptr;
    // The longer side decides and nothing is enlarged: 4000 x 3000 gives 0.16, so 640 x 480. A
    // 10000 x 10 strip would truncate to height 0, hence the minimum of 1 below.
    const double scale = std::min(1.0, 640.0 / std::max(upright->width(), upright->height()));
    if (scale >= 1.0) return upright;
    const int width = std::max(1, static_cast<int>(upright->width() * scale));
    const int height = std::max(1, static_cast<int>(upright->height() * scale));
    return resampleImage(upright, width, height, ResampleFilter::Bilinear, 1);
}

}  // namespace

ErrorOr<std::shared_ptr<FolderCamera>> FolderCamera::open(const std::string& directory) {
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    if (ec)
        return Error(
            formatText(_("folder camera: %s: %s"), directory.c_str(), ec.message().c_str()));
    std::vector<std::string> files;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return Error(
                formatText(_("folder camera: %s: %s"), directory.c_str(), ec.message().c_str()));
        const auto& path = it->path();
        if (path.filename().string().starts_with(".")) continue;
        if (!it->is_regular_file(ec) || !isPhotoName(path)) continue;
        files.push_back(path.string());
    }
    // requestStill() indexes m_files and divides by its size, so an empty list must stop here.
    if (files.empty())
        return Error(formatText(_("folder camera: %s: no JPEG or PNG photos"), directory.c_str()));
    // Directory order is unspecified; this compares characters, so 10.jpg comes before 2.jpg.
    std::sort(files.begin(), files.end());
    return std::shared_ptr<FolderCamera>(new FolderCamera(directory, std::move(files)));
}

FolderCamera::FolderCamera(std::string directory, std::vector<std::string> files)
    : CameraDevice(StillSource::DrawnApart),
      m_directory(std::move(directory)),
      m_files(std::move(files)) {}

// The timer's callback holds a bare this. m_queue, declared last, is destroyed first, while the
// mutex and preview its jobs use still exist.
FolderCamera::~FolderCamera() { m_frames.stop(); }

PixelSize FolderCamera::fullSize() const {
    {
        std::lock_guard lock(m_mutex);
        // A preview that failed to decode matches too, giving its stored empty size without
        // another try. On a mismatch the file is decoded on the calling thread.
        if (m_previewIndex == m_next) return m_previewFullSize;
    }
    auto decoded = decodeImageFile(m_files[m_next]);
    if (decoded.isError()) return {};
    return {decoded.value().image->width(), decoded.value().image->height()};
}

CameraOffer FolderCamera::offer() const {
    std::lock_guard lock(m_mutex);
    const PixelSize size =
        m_preview ? PixelSize{m_preview->width(), m_preview->height()} : PixelSize{640, 480};
    return {CameraPixelFormat::BGRx, size, kFramesPerSecond};
}

ErrorOr<void> FolderCamera::start() {
    if (m_running) return {};
    m_running = true;
    // This only queues the decode, so a first start may have no picture to send until a later
    // tick; a restart sends the one kept from before.
    loadPreview(m_next);
    sendFrames();
    return {};
}

void FolderCamera::sinkAdded() {
    if (m_running && RunLoop::isMainThread()) sendFrames();
}

void FolderCamera::sendFrames() {
    sendFrame();
    m_frames.startRepeating(1.0 / kFramesPerSecond, [this] { sendFrame(); });
}

void FolderCamera::stop() {
    if (!m_running) return;
    m_running = false;
    m_frames.stop();
    endStream({});
}

void FolderCamera::loadPreview(std::size_t index) {
    // Reported back on the main loop, where frames are sent: a headless run waits for it, so
    // a script sees the next photo as soon as the shot is delivered.
    m_queue.add([this, index, work = RunLoop::main().startBackgroundWork()]() mutable {
        auto decoded = decodeImageFile(m_files[index]);
        CGImageRef small;
        PixelSize size;
        if (!decoded.isError()) {
            small = smallUpright(decoded.value());
            size = {decoded.value().image->width(), decoded.value().image->height()};
        }
        {
            // Locked only after the slow decode. A failed one stores a null picture, so
            // sendFrame() sends nothing instead of the previous photo.
            std::lock_guard lock(m_mutex);
            m_previewIndex = index;
            m_preview = std::move(small);
            m_previewFullSize = size;
        }
        work.report([] {});
    });
}

void FolderCamera::sendFrame() {
    CGImageRef picture;
    {
        std::lock_guard lock(m_mutex);
        picture = m_preview;
    }
    // Made upright: the frame shows as it is.
    if (picture) deliver(frameOfPicture(picture, m_sequence++, UIImageOrientationUp));
}

void FolderCamera::requestStill() {
    // Copied before m_next moves on, so the job keeps its own photo. An unreadable file uses up
    // its turn too.
    const std::string path = m_files[m_next];
    m_next = (m_next + 1) % m_files.size();
    // The live picture moves on first, so it shows the next photo once this one is delivered.
    if (m_running) loadPreview(m_next);
    m_queue.add([this, path] {
        auto decoded = decodeImageFile(path);
        if (decoded.isError()) return failStills("folder camera: " + decoded.error().message());
        deliverStill(frameOfPicture(decoded.value().image, 0, decoded.value().orientation));
    });
}

}  // namespace platform
