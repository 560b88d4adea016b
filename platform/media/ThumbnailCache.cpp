#include "platform/media/ThumbnailCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/core/FileSystem.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/Resampler.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/WorkQueue.h"

namespace platform {

namespace {

constexpr std::size_t kMemoryLimit = 600;  // thumbnails, about 100 KB each

// Two workers make a screenful of thumbnails in about half the time; one on a single core.
int thumbnailWorkers() { return std::thread::hardware_concurrency() >= 2 ? 2 : 1; }

struct FileStamp {
    long long mtime = 0;
    long long size = -1;
};

FileStamp stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec,
            static_cast<long long>(st.st_size)};
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

ThumbnailCache::ThumbnailCache(std::string diskDirectory)
    : m_diskDirectory(std::move(diskDirectory)),
      m_memory(std::make_shared<Memory>()),
      m_store(std::make_shared<WorkQueue>()),
      m_queue(std::make_shared<WorkQueue>(thumbnailWorkers())) {}

ThumbnailCache::~ThumbnailCache() = default;

ThumbnailCache& ThumbnailCache::shared() {
    // Never destroyed (nor one replaced when the folder changes): its workers may still post
    // to the run loop. At exit they stop before the statics their jobs use go, so those are
    // made first: the run loop, the placeholder, the resampler's graph cache.
    static ThumbnailCache* cache = nullptr;
    const std::string directory = MediaConfiguration::thumbnailDirectory();
    if (!cache || cache->m_diskDirectory != directory) {
        (void)RunLoop::main();
        (void)resampleImage(placeholder(), 8, 8, ResampleFilter::Lanczos3, 1);
        cache = new ThumbnailCache(directory);
        cache->m_queue->stopAtExit();
        cache->m_store->stopAtExit();
    }
    return *cache;
}

std::string ThumbnailCache::diskKey(const std::string& path, long long mtime, long long size) {
    char key[64];
    const std::string text = path + '\n' + std::to_string(mtime) + '\n' + std::to_string(size);
    std::snprintf(key, sizeof key, "%016llx.png", static_cast<unsigned long long>(fnv1a(text)));
    return key;
}

namespace {
std::string memoryKey(const std::string& path, const FileStamp& stamp) {
    return path + '\n' + std::to_string(stamp.mtime) + '\n' + std::to_string(stamp.size);
}
}  // namespace

CGImageRef ThumbnailCache::cached(const std::string& path) const {
    auto it = m_memory->images.find(memoryKey(path, stampOf(path)));
    return it == m_memory->images.end() ? nullptr : it->second;
}

void ThumbnailCache::Memory::remember(const std::string& key, CGImageRef image) {
    if (images.emplace(key, std::move(image)).second) order.push_back(key);
    while (order.size() > kMemoryLimit) {
        images.erase(order.front());
        order.pop_front();
    }
}

CGImageRef ThumbnailCache::placeholder() {
    static const CGImageRef image = [] {
        auto target = CGImage::allocate(kSide, kSide, CGPixelFormat::BGRX);
        VERIFY(target.image);
        for (int y = 0; y < kSide; ++y) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(target.pixels + target.image->bytesPerRow() * y);
            for (int x = 0; x < kSide; ++x) {
                const bool cross = std::abs(x - y) < 3 || std::abs(x + y - (kSide - 1)) < 3;
                const bool inner =
                    x > kSide / 4 && x < kSide * 3 / 4 && y > kSide / 4 && y < kSide * 3 / 4;
                row[x] = cross && inner ? 0xFF707070u : 0xFFB4B4B4u;
            }
        }
        return CGImageRef(target.image);
    }();
    return image;
}

CGImageRef ThumbnailCache::makeThumbnail(const std::string& path) {
    // Decoded at the smallest JPEG scale that still covers the thumbnail: a 2896 x 2172 photo
    // comes out at 362 x 272, an eighth of the work of the full size.
    auto decoded = decodeImageFileScaled(path, kSide, kSide);
    if (decoded.isError()) return placeholder();
    CGImageRef upright = uprightImage(decoded.value().image, decoded.value().orientation);
    if (!upright) return placeholder();
    const int side = std::min(upright->width(), upright->height());
    CGImageRef square = CGImageCreateWithImageInRect(
        upright, CGRectMake(static_cast<CGFloat>((upright->width() - side) / 2),
                            static_cast<CGFloat>((upright->height() - side) / 2),
                            static_cast<CGFloat>(side), static_cast<CGFloat>(side)));
    if (!square) return placeholder();
    CGImageRef thumbnail = resampleImage(square, kSide, kSide, ResampleFilter::Lanczos3, 1);
    return thumbnail ? thumbnail : placeholder();
}

void ThumbnailCache::request(const std::string& path, std::function<void(CGImageRef)> ready) {
    const FileStamp stamp = stampOf(path);
    const std::string key = memoryKey(path, stamp);
    if (auto it = m_memory->images.find(key); it != m_memory->images.end()) {
        ready(it->second);
        return;
    }
    // One job per photo: a grid shown again before its thumbnails are made waits for the
    // same ones.
    if (auto it = m_memory->waiting.find(key); it != m_memory->waiting.end()) {
        it->second.push_back(std::move(ready));
        return;
    }
    m_memory->waiting[key].push_back(std::move(ready));
    const std::string diskPath =
        stamp.size < 0 ? std::string()
                       : m_diskDirectory + "/" + diskKey(path, stamp.mtime, stamp.size);
    std::weak_ptr<Memory> memory = m_memory;
    m_queue->add([work = RunLoop::main().startBackgroundWork(), memory, path, key, diskPath,
                  directory = m_diskDirectory, store = m_store.get()]() mutable {
        CGImageRef thumbnail;
        bool fromDisk = false;
        if (!diskPath.empty()) {
            if (auto bytes = readFile(diskPath, 4 << 20); !bytes.isError()) {
                auto decoded = decodeImage(bytes.value());
                if (!decoded.isError() && decoded.value().image->width() == kSide &&
                    decoded.value().image->height() == kSide) {
                    thumbnail = decoded.value().image;
                    fromDisk = true;
                }
            }
        }
        if (!thumbnail) thumbnail = makeThumbnail(path);
        // Shown first, stored after: the grid need not wait for the disk.
        work.report([memory, key, thumbnail] {
            if (auto m = memory.lock()) {
                m->remember(key, thumbnail);
                auto waiting = m->waiting.extract(key);
                if (!waiting.empty())
                    for (auto& ready : waiting.mapped()) ready(thumbnail);
            }
        });
        // Placeholders stay out of the disk cache: the file may be readable next time.
        if (!fromDisk && !diskPath.empty() && thumbnail != placeholder()) {
            store->add([thumbnail, diskPath, directory] {
                if (auto png = encodePNG(thumbnail);
                    !png.isError() && !createDirectories(directory).isError())
                    (void)writeFileAtomically(diskPath, png.value());
            });
        }
    });
}

}  // namespace platform
