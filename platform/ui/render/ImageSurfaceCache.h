#pragma once

// Cairo surfaces over the pixels of CGImages. A CGImage is immutable and its pixels are
// already in cairo's layouts (BGRX is RGB24, BGRAPremultiplied is ARGB32), so a surface wraps
// them without a copy. The cache keeps one surface per live picture and forgets pictures
// that have gone; a wrapped surface never outlives its picture while the cache holds it,
// because the surface itself keeps the picture alive.

#include <cairo.h>

#include <memory>
#include <unordered_map>

#include "platform/graphics/CGImage.h"
#include "platform/ui/render/CairoSurface.h"

namespace platform {

class ImageSurfaceCache {
public:
    ImageSurfaceCache() = default;
    ImageSurfaceCache(const ImageSurfaceCache&) = delete;
    ImageSurfaceCache& operator=(const ImageSurfaceCache&) = delete;

    // A surface the cache owns (valid until the next purge); null for a null picture or
    // when cairo refuses it.
    cairo_surface_t* surfaceFor(const CGImageRef& image);
    // Drops the surfaces of pictures nobody but the cache holds any more.
    void purge();
    std::size_t size() const { return m_entries.size(); }

    // A new surface over the picture's pixels that holds the picture alive; the caller
    // destroys it. Copies only when the rows are not laid out the way cairo needs them.
    static cairo_surface_t* wrap(const CGImageRef& image);

private:
    struct Entry {
        std::weak_ptr<const CGImage> image;
        CairoSurface surface;
    };
    std::unordered_map<const CGImage*, Entry> m_entries;
};

}  // namespace platform
