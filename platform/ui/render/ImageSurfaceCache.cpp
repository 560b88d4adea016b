/*
 * Gives a picture a cairo surface that shares its pixels, or one with a copy where cairo could not
 * read them in place. A lookup by address returns the stored surface only while the weak reference
 * still leads to the same picture; otherwise a new one is made and stored. A sharing surface
 * carries a counted reference to its picture as user data, and the purge looks for that user data
 * to discount it.
 */
#include "platform/ui/render/ImageSurfaceCache.h"

#include <cstring>

namespace platform {

namespace {

const cairo_user_data_key_t kImageKey{};

void releaseImage(void* data) { delete static_cast<CGImageRef*>(data); }

}  // namespace

cairo_surface_t* ImageSurfaceCache::wrap(const CGImageRef& image) {
    if (!image || image->width() <= 0 || image->height() <= 0 || !image->data()) return nullptr;
    const cairo_format_t format =
        image->format() == CGPixelFormat::BGRX ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    const int width = image->width();
    const int height = image->height();
    const int stride = int(image->bytesPerRow());
    cairo_surface_t* surface = nullptr;
    // Cairo needs strides that are multiples of 4: 3 pixels take 12 bytes, so a stride of 14 is
    // long enough but still leads to the copy below.
    if (stride >= cairo_format_stride_for_width(format, width) && stride % 4 == 0 &&
        reinterpret_cast<std::uintptr_t>(image->data()) % 4 == 0) {
        // Cairo only reads a source surface; the const_cast never leads to a write.
        surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(image->data()),
                                                      format, width, height, stride);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        auto* holder = new CGImageRef(image);
        // Cairo owns the holder only once this succeeds; on failure it does not call releaseImage,
        // so the holder is deleted by hand.
        if (cairo_surface_set_user_data(surface, &kImageKey, holder, releaseImage) !=
            CAIRO_STATUS_SUCCESS) {
            delete holder;
            cairo_surface_destroy(surface);
            return nullptr;
        }
        return surface;
    }
    surface = cairo_image_surface_create(format, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int outStride = cairo_image_surface_get_stride(surface);
    // Row by row, because the two strides may differ.
    for (int y = 0; y < height; ++y)
        std::memcpy(out + std::size_t(outStride) * y, image->row(y), std::size_t(width) * 4);
    cairo_surface_mark_dirty(surface);
    return surface;
}

cairo_surface_t* ImageSurfaceCache::surfaceFor(const CGImageRef& image) {
    if (!image) return nullptr;
    auto it = m_entries.find(image.get());
    if (it != m_entries.end()) {
        // The same address may belong to a new picture after the old one went away.
        if (it->second.image.lock() == image) return it->second.surface.get();
        // The emplace below leaves an existing key alone, so the stale entry has to go first.
        m_entries.erase(it);
    }
    cairo_surface_t* surface = wrap(image);
    if (!surface) return nullptr;
    m_entries.emplace(image.get(), Entry{image, CairoSurface(surface)});
    return surface;
}

void ImageSurfaceCache::purge() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // A surface over the picture's own pixels holds one reference of its own.
        const long own = cairo_surface_get_user_data(it->second.surface.get(), &kImageKey) ? 1 : 0;
        // With one owner outside, a shared picture counts 2 and stays; once that owner lets go it
        // counts 1, the surface's own, and the entry is dropped.
        if (it->second.image.use_count() <= own) {
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform
