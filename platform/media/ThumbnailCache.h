#pragma once

// Thumbnails of album photos, kept in the desktop's shared thumbnail cache so file managers and
// this app make each one once: $XDG_CACHE_HOME/thumbnails/normal (128 pixels) and large (256),
// a PNG of the upright photo whose longer side is the size (never enlarged), named by the MD5
// of the photo's file:// URI, with the tEXt keys Thumb::URI and Thumb::MTime (the photo's
// modification time in seconds) and Thumb::Size. A cached file is used only while its keys match
// the photo (the nanoseconds of its time too, where the file system has them); otherwise it is
// made again and replaced. Files are written whole (a temporary file, then renamed), readable
// by their owner only, in folders only the owner can enter.
//
// Thumbnails are made off the main loop from a reduced decode, in the order they were asked
// for; a request not yet started can be cancelled, so a grid scrolled on does not wait for
// the rows it left. Each request started and not cancelled is background work of the main run
// loop until its answer has run (and its file is written). Recent thumbnails stay in memory.
// A photo that cannot be read gets the placeholder, and no file.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/CGImage.h"

namespace platform {

class WorkQueue;

enum class ThumbnailSize { Normal = 128, Large = 256 };

class ThumbnailCache {
public:
    // root is the cache's "thumbnails" folder; normal/ and large/ are made in it when needed.
    explicit ThumbnailCache(std::string root);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // The cache in MediaConfiguration::thumbnailDirectory() (a new one when that changes);
    // main thread. Never destroyed.
    static ThumbnailCache& shared();

    const std::string& root() const { return m_root; }

    // The smallest size whose thumbnails still cover a square cell of cellPixels a side when
    // cut to fill it (a 4:3 photo's thumbnail is three quarters as high as it is wide).
    static ThumbnailSize sizeForCell(double cellPixels);

    // A photo gone from its place (to the trash) takes its thumbnail files with it, as the
    // thumbnail specification asks of whoever moves or deletes a file.
    void forget(const std::string& path);

    // The thumbnail when it is in memory and the photo has not changed since, else null.
    CGImageRef cached(const std::string& path, ThumbnailSize size) const;

    using Ticket = std::uint64_t;
    // Calls ready on the main loop with the thumbnail (or the placeholder). When it is in
    // memory: at once, before returning, and the ticket is 0. Requests for a thumbnail being
    // made share its one job.
    Ticket request(const std::string& path, ThumbnailSize size,
                   std::function<void(CGImageRef)> ready);
    // ready is not called. The job is dropped when no other request waits for it and it has
    // not started. Unknown or answered tickets are ignored.
    void cancel(Ticket ticket);

    // Tests: while paused, requests wait and no job starts.
    void setPaused(bool paused);
    // The photos whose jobs have not started, in the order they will start.
    std::vector<std::string> pendingPhotos() const;

    // A grey square with a cross, for photos that cannot be read.
    static CGImageRef placeholder();
    // The file:// URI of a photo (made absolute, percent-encoded as file managers do).
    static std::string uriForPath(const std::string& path);
    // Where the thumbnail of a photo lives: <root>/<normal|large>/<md5 of the URI>.png.
    std::string fileFor(const std::string& path, ThumbnailSize size) const;
    // Makes a thumbnail from a photo file; the placeholder when it cannot be read. Blocking.
    static CGImageRef makeThumbnail(const std::string& path, ThumbnailSize size);

    // What a thumbnail file says of its photo. Thumb::MTime is whole seconds, as every program
    // reads it; the nanoseconds go in a key of our own. Size and nanoseconds are written when
    // known and checked when the file has them (other programs may leave them out).
    struct Source {
        std::string uri;
        long long mtime = 0;  // seconds
        std::optional<long> mtimeNanoseconds;
        std::optional<long long> size;
    };
    static constexpr const char* kNanosecondsKey = "X-Snapora::MTime-Nanoseconds";

    // The thumbnail stored at file when its keys match source; else null.
    static CGImageRef readCachedFile(const std::string& file, const Source& source);
    // Writes a thumbnail file with its keys (and Software).
    static ErrorOr<void> writeCachedFile(const std::string& file, const CGImageRef& thumbnail,
                                         const Source& source);

private:
    struct Job {
        std::string key;
        std::string path;
        ThumbnailSize size = ThumbnailSize::Normal;
        std::string file;
        Source source;
        // Open from the request until the report; a job dropped unstarted ends it.
        std::optional<BackgroundWork> work;
    };
    struct Waiter {
        Ticket ticket;
        std::function<void(CGImageRef)> ready;
    };
    // Main thread only, shared with the reports in flight, which find it gone if the cache
    // goes first.
    struct Memory {
        std::unordered_map<std::string, CGImageRef> images;
        std::deque<std::string> order;  // oldest first, for eviction
        std::size_t bytes = 0;
        std::unordered_map<std::string, std::vector<Waiter>> waiting;
        std::unordered_map<Ticket, std::string> tickets;
        void remember(const std::string& key, CGImageRef image);
    };
    // Shared with the workers.
    struct Pending {
        mutable std::mutex mutex;
        std::deque<Job> jobs;
        bool paused = false;
    };

    void launch();
    static void run(const std::shared_ptr<Pending>& pending, std::weak_ptr<Memory> memory,
                    WorkQueue* store);

    std::string m_root;
    std::shared_ptr<Memory> m_memory;
    std::shared_ptr<Pending> m_pending;
    Ticket m_nextTicket = 1;
    // Files are written by a worker of their own (each write waits for the disk), so the
    // makers only make thumbnails. Declared first: it outlives the makers, whose jobs hand it
    // their writes.
    std::shared_ptr<WorkQueue> m_store;
    std::shared_ptr<WorkQueue> m_queue;
};

}  // namespace platform
