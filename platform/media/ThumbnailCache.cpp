#include "platform/media/ThumbnailCache.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/Resampler.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/VideoInfo.h"
#include "platform/media/WorkQueue.h"

namespace platform {

namespace {

// Two screens of large thumbnails and more; about 200 KB each.
constexpr std::size_t kMemoryBytes = 32u << 20;
constexpr int kPlaceholderSide = 128;

// A screenful of thumbnails is made by a few workers together; they share the machine with
// the live picture and the saving of photos, so never all of its cores.
int thumbnailWorkers() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 4);
}

struct FileStamp {
    long long seconds = 0;
    long nanoseconds = 0;
    long long size = -1;
};

FileStamp stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec),
            static_cast<long long>(st.st_size)};
}

const char* folderOf(ThumbnailSize size) {
    return size == ThumbnailSize::Normal ? "normal" : "large";
}

std::string memoryKey(const std::string& path, ThumbnailSize size, const FileStamp& stamp) {
    return path + '\n' + folderOf(size) + '\n' + std::to_string(stamp.seconds) + '.' +
           std::to_string(stamp.nanoseconds) + '\n' + std::to_string(stamp.size);
}

std::size_t bytesOf(const CGImageRef& image) {
    return image ? image->bytesPerRow() * static_cast<std::size_t>(image->height()) : 0;
}

}  // namespace

ThumbnailCache::ThumbnailCache(std::string root)
    : m_root(std::move(root)),
      m_memory(std::make_shared<Memory>()),
      m_pending(std::make_shared<Pending>()),
      m_store(std::make_shared<WorkQueue>(2)),
      m_queue(std::make_shared<WorkQueue>(thumbnailWorkers())) {}

ThumbnailCache::~ThumbnailCache() {
    // The jobs not started answer nobody now; their background work ends with them, outside
    // the lock.
    std::deque<Job> dropped;
    std::lock_guard lock(m_pending->mutex);
    dropped.swap(m_pending->jobs);
}

ThumbnailCache& ThumbnailCache::shared() {
    // Never destroyed (nor one replaced when the folder changes): its workers may still post
    // to the run loop. At exit they stop before the statics their jobs use go, so those are
    // made first: the run loop, the placeholder, the resampler's graph cache.
    static ThumbnailCache* cache = nullptr;
    const std::string directory = MediaConfiguration::thumbnailDirectory();
    if (!cache || cache->m_root != directory) {
        (void)RunLoop::main();
        (void)resampleImage(placeholder(), 8, 8, ResampleFilter::Lanczos3, 1);
        cache = new ThumbnailCache(directory);
        // Every cache made stays reachable: a replaced one's workers may still be finishing.
        static auto* made = new std::vector<ThumbnailCache*>;
        made->push_back(cache);
        cache->m_queue->stopAtExit();
        cache->m_store->stopAtExit();
    }
    return *cache;
}

ThumbnailSize ThumbnailCache::sizeForCell(double cellPixels) {
    return cellPixels <= static_cast<int>(ThumbnailSize::Normal) * 3 / 4 ? ThumbnailSize::Normal
                                                                         : ThumbnailSize::Large;
}

std::string ThumbnailCache::uriForPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    // GLib's own escaping, so the name is the one file managers compute for the same photo.
    gchar* uri = g_filename_to_uri(absolute.lexically_normal().c_str(), nullptr, nullptr);
    if (!uri) return "file://" + absolute.string();
    std::string text(uri);
    g_free(uri);
    return text;
}

std::string ThumbnailCache::fileFor(const std::string& path, ThumbnailSize size) const {
    const std::string uri = uriForPath(path);
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1);
    std::string name = md5 ? std::string(md5) : std::string();
    g_free(md5);
    return m_root + "/" + folderOf(size) + "/" + name + ".png";
}

void ThumbnailCache::forget(const std::string& path) {
    for (ThumbnailSize size : {ThumbnailSize::Normal, ThumbnailSize::Large})
        ::unlink(fileFor(path, size).c_str());
}

CGImageRef ThumbnailCache::cached(const std::string& path, ThumbnailSize size) const {
    auto it = m_memory->images.find(memoryKey(path, size, stampOf(path)));
    return it == m_memory->images.end() ? nullptr : it->second;
}

void ThumbnailCache::Memory::remember(const std::string& key, CGImageRef image) {
    if (!images.emplace(key, image).second) return;
    order.push_back(key);
    bytes += bytesOf(image);
    while (bytes > kMemoryBytes && order.size() > 1) {
        auto it = images.find(order.front());
        bytes -= bytesOf(it->second);
        images.erase(it);
        order.pop_front();
    }
}

CGImageRef ThumbnailCache::placeholder() {
    static const CGImageRef image = [] {
        constexpr int side = kPlaceholderSide;
        auto target = CGImage::allocate(side, side, CGPixelFormat::BGRX);
        VERIFY(target.image);
        for (int y = 0; y < side; ++y) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(target.pixels + target.image->bytesPerRow() * y);
            for (int x = 0; x < side; ++x) {
                const bool cross = std::abs(x - y) < 3 || std::abs(x + y - (side - 1)) < 3;
                const bool inner =
                    x > side / 4 && x < side * 3 / 4 && y > side / 4 && y < side * 3 / 4;
                row[x] = cross && inner ? 0xFF707070u : 0xFFB4B4B4u;
            }
        }
        return CGImageRef(target.image);
    }();
    return image;
}

CGImageRef ThumbnailCache::makeThumbnail(const std::string& path, ThumbnailSize size) {
    const int longest = static_cast<int>(size);
    // A video's thumbnail is its first frame.
    if (PhotoAlbum::isVideoFile(path)) {
        auto frame = decodeVideoFrame(path, 0, longest);
        return frame.isError() ? placeholder() : frame.releaseValue();
    }
    // Decoded at the smallest JPEG scale that still covers the thumbnail: a 2896 x 2172 photo
    // comes out at 362 x 272, an eighth of the work of the full size.
    auto decoded = decodeImageFileScaled(path, longest, longest);
    if (decoded.isError()) return placeholder();
    CGImageRef upright = uprightImage(decoded.value().image, decoded.value().orientation);
    if (!upright) return placeholder();
    const int w = upright->width();
    const int h = upright->height();
    if (std::max(w, h) <= longest) return upright;  // never enlarged
    const double scale = static_cast<double>(longest) / std::max(w, h);
    const int tw = std::max(1, static_cast<int>(std::lround(w * scale)));
    const int th = std::max(1, static_cast<int>(std::lround(h * scale)));
    CGImageRef thumbnail = resampleImage(upright, tw, th, ResampleFilter::Lanczos3, 1);
    return thumbnail ? thumbnail : placeholder();
}

ThumbnailCache::Ticket ThumbnailCache::request(const std::string& path, ThumbnailSize size,
                                               std::function<void(CGImageRef)> ready) {
    const FileStamp stamp = stampOf(path);
    const std::string key = memoryKey(path, size, stamp);
    if (auto it = m_memory->images.find(key); it != m_memory->images.end()) {
        ready(it->second);
        return 0;
    }
    const Ticket ticket = m_nextTicket++;
    m_memory->tickets.emplace(ticket, key);
    // One job per thumbnail: a grid shown again before its thumbnails are made waits for the
    // same ones.
    if (auto it = m_memory->waiting.find(key); it != m_memory->waiting.end()) {
        it->second.push_back({ticket, std::move(ready)});
        return ticket;
    }
    m_memory->waiting[key].push_back({ticket, std::move(ready)});
    Job job{key, path, size, {}, {}};
    if (stamp.size >= 0) {
        job.file = fileFor(path, size);
        job.source = {uriForPath(path), stamp.seconds, stamp.nanoseconds, stamp.size};
    }
    job.work = RunLoop::main().startBackgroundWork();
    bool paused;
    {
        std::lock_guard lock(m_pending->mutex);
        m_pending->jobs.push_back(std::move(job));
        paused = m_pending->paused;
    }
    if (!paused) launch();
    return ticket;
}

void ThumbnailCache::cancel(Ticket ticket) {
    auto found = m_memory->tickets.find(ticket);
    if (found == m_memory->tickets.end()) return;
    const std::string key = found->second;
    m_memory->tickets.erase(found);
    auto waiting = m_memory->waiting.find(key);
    if (waiting == m_memory->waiting.end()) return;
    auto& waiters = waiting->second;
    std::erase_if(waiters, [ticket](const Waiter& w) { return w.ticket == ticket; });
    if (!waiters.empty()) return;
    std::optional<Job> dropped;  // its background work ends with it, outside the lock
    {
        std::lock_guard lock(m_pending->mutex);
        auto& jobs = m_pending->jobs;
        auto job =
            std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.key == key; });
        if (job != jobs.end()) {
            dropped = std::move(*job);
            jobs.erase(job);
        }
    }
    // A job already running finishes and is remembered; nobody is told.
    if (dropped) m_memory->waiting.erase(waiting);
}

void ThumbnailCache::setPaused(bool paused) {
    std::size_t jobs;
    {
        std::lock_guard lock(m_pending->mutex);
        m_pending->paused = paused;
        jobs = m_pending->jobs.size();
    }
    if (!paused)
        for (std::size_t i = 0; i < jobs; ++i) launch();
}

std::vector<std::string> ThumbnailCache::pendingPhotos() const {
    std::lock_guard lock(m_pending->mutex);
    std::vector<std::string> photos;
    for (const auto& job : m_pending->jobs) photos.push_back(job.path);
    return photos;
}

void ThumbnailCache::launch() {
    // Each turn takes whichever job is first then: cancelled jobs leave their turn to the next.
    m_queue->add([pending = m_pending, memory = std::weak_ptr<Memory>(m_memory),
                  store = m_store.get()] { run(pending, memory, store); });
}

void ThumbnailCache::run(const std::shared_ptr<Pending>& pending, std::weak_ptr<Memory> memory,
                         WorkQueue* store) {
    Job job;
    {
        std::lock_guard lock(pending->mutex);
        if (pending->paused || pending->jobs.empty()) return;
        job = std::move(pending->jobs.front());
        pending->jobs.pop_front();
    }
    CGImageRef thumbnail;
    if (!job.file.empty()) thumbnail = readCachedFile(job.file, job.source);
    const bool fromFile = thumbnail != nullptr;
    if (!thumbnail) thumbnail = makeThumbnail(job.path, job.size);
    // Placeholders get no file: the photo may be readable next time.
    const bool write = !fromFile && !job.file.empty() && thumbnail != placeholder();
    // The file's write is work of its own, open until its job is done.
    std::optional<BackgroundWork> writing;
    if (write) writing = RunLoop::main().startBackgroundWork();
    // Shown first, stored after: the grid need not wait for the disk.
    job.work->report([memory, key = job.key, thumbnail] {
        if (auto m = memory.lock()) {
            m->remember(key, thumbnail);
            if (auto waiting = m->waiting.extract(key); !waiting.empty())
                for (auto& waiter : waiting.mapped()) {
                    m->tickets.erase(waiter.ticket);
                    waiter.ready(thumbnail);
                }
        }
    });
    if (write) {
        store->add([job = std::move(job), thumbnail, writing = std::move(writing)] {
            auto written = writeCachedFile(job.file, thumbnail, job.source);
            // Said once: a cache folder that cannot be written fails for every thumbnail, and
            // the roll works without it.
            static std::atomic<bool> told{false};
            if (written.isError() && !told.exchange(true))
                std::fprintf(stderr, _("snapora: thumbnails are not kept: %s\n"),
                             written.error().message().c_str());
        });
    }
}

}  // namespace platform
