#pragma once

// Square thumbnails of album photos (the centre of the upright photo, kSide pixels a side),
// made off the main loop from a reduced decode (two workers, started in the order asked: the
// first cells of a grid first) and kept in memory and on disk. The disk copy is keyed by the
// photo's path, modification time and size, so a changed file gets a new thumbnail. A file
// that cannot be read gets the placeholder; it never stops the others.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/CGImage.h"

namespace platform {

class WorkQueue;

class ThumbnailCache {
public:
    static constexpr int kSide = 160;

    // Thumbnails go to diskDirectory (created on the first write).
    explicit ThumbnailCache(std::string diskDirectory);
    ~ThumbnailCache();
    // The cache of MediaConfiguration::thumbnailDirectory() (a new one when that changes);
    // main thread.
    static ThumbnailCache& shared();

    // The thumbnail when it is in memory, else null. Main thread.
    CGImageRef cached(const std::string& path) const;
    // Calls ready on the main loop with the thumbnail (or the placeholder); at once, before
    // returning, when it is in memory. Requests for a photo whose thumbnail is being made
    // share its one job. Background work of the main run loop while it runs.
    void request(const std::string& path, std::function<void(CGImageRef)> ready);

    // A grey square with a cross, for photos that cannot be read.
    static CGImageRef placeholder();
    // The file name of the disk copy: a hash of path, modification time and size.
    static std::string diskKey(const std::string& path, long long mtime, long long size);
    // Makes a thumbnail from a photo file; the placeholder when it cannot be read. Blocking.
    static CGImageRef makeThumbnail(const std::string& path);

private:
    // Shared with the reports in flight, which find it gone if the cache goes first.
    struct Memory {
        std::unordered_map<std::string, CGImageRef> images;
        std::deque<std::string> order;  // oldest first, for eviction
        // The callers of each thumbnail being made.
        std::unordered_map<std::string, std::vector<std::function<void(CGImageRef)>>> waiting;
        void remember(const std::string& key, CGImageRef image);
    };

    std::string m_diskDirectory;
    std::shared_ptr<Memory> m_memory;
    // Disk copies are written by a worker of their own (each write waits for the disk), so
    // the two that make thumbnails only make them. Declared first: it outlives the makers,
    // whose jobs hand it their writes.
    std::shared_ptr<WorkQueue> m_store;
    std::shared_ptr<WorkQueue> m_queue;
};

}  // namespace platform
