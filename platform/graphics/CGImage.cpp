/*
 * Creates pictures over shared pixel memory, either freshly allocated or cut from an existing
 * picture without copying. CGImage::allocate takes a block from allocatePixels and hands back a
 * writable pointer for filling before the picture is shared. Cropping passes through
 * CGImage::create with a pointer into the parent's block, so ownership of the memory travels with
 * the shared pointer.
 */
#include "platform/graphics/CGImage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace platform {

// Refuses zero bytes and more than 400,000,000, which is four bytes for each of kMaxImagePixels.
// The contents are uninitialised.
std::shared_ptr<std::uint8_t[]> allocatePixels(std::size_t bytes) {
    if (bytes == 0 || bytes > static_cast<std::size_t>(kMaxImagePixels) * 4) return nullptr;
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes >= 2 * kHugePage) {
        // Photo-sized blocks on huge pages: a fresh 12 MB picture then costs a handful of
        // page faults instead of thousands, which is most of the time of a plain copy.
        constexpr std::align_val_t kAlignment{kHugePage};
        // Rounded up so that the block fills whole 2 MiB pages: 12,000,000 bytes become 6 pages,
        // or 12,582,912 bytes. The madvise call is a hint whose result is ignored; if it fails,
        // the block works on ordinary pages.
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        auto* block =
            static_cast<std::uint8_t*>(::operator new[](rounded, kAlignment, std::nothrow));
        if (!block) return nullptr;
#ifdef MADV_HUGEPAGE
        ::madvise(block, rounded, MADV_HUGEPAGE);
#endif
        // Memory from aligned new must be deleted with the same alignment, so each branch has a
        // deleter of its own.
        return std::shared_ptr<std::uint8_t[]>(
            block, [](std::uint8_t* p) { ::operator delete[](p, kAlignment); });
    }
    constexpr std::align_val_t kAlignment{64};
    auto* block = static_cast<std::uint8_t*>(::operator new[](bytes, kAlignment, std::nothrow));
    if (!block) return nullptr;
    return std::shared_ptr<std::uint8_t[]>(
        block, [](std::uint8_t* p) { ::operator delete[](p, kAlignment); });
}

}  // namespace platform

namespace {

// The product is taken in 64 bits, since 50,000 x 50,000 would overflow an int before the
// comparison.
bool validSize(int width, int height) {
    return width > 0 && height > 0 &&
           static_cast<std::int64_t>(width) * height <= platform::kMaxImagePixels;
}

}  // namespace

CGImageRef CGImage::create(int width, int height, CGPixelFormat format,
                           std::shared_ptr<const std::uint8_t> pixels, std::size_t bytesPerRow) {
    if (!validSize(width, height) || !pixels) return nullptr;
    // Rows may be padded but not shorter than their pixels. The length of the block itself cannot
    // be checked here, so the caller must supply height rows of bytesPerRow bytes.
    if (bytesPerRow < static_cast<std::size_t>(width) * 4) return nullptr;
    if (format != CGPixelFormat::BGRX && format != CGPixelFormat::BGRAPremultiplied) return nullptr;
    // The constructor is private, which rules out std::make_shared.
    auto image = std::shared_ptr<CGImage>(new CGImage);
    image->m_width = width;
    image->m_height = height;
    image->m_format = format;
    image->m_pixels = std::move(pixels);
    image->m_bytesPerRow = bytesPerRow;
    return image;
}

CGImage::Mutable CGImage::allocate(int width, int height, CGPixelFormat format) {
    if (!validSize(width, height)) return {};
    const std::size_t bytesPerRow = static_cast<std::size_t>(width) * 4;
    auto block = platform::allocatePixels(bytesPerRow * static_cast<std::size_t>(height));
    if (!block) return {};
    std::uint8_t* pixels = block.get();
    auto image = std::shared_ptr<CGImage>(new CGImage);
    image->m_width = width;
    image->m_height = height;
    image->m_format = format;
    // The aliasing constructor turns the array pointer into a plain byte pointer while sharing its
    // count, so the aligned deleter still runs with the last holder.
    image->m_pixels = std::shared_ptr<const std::uint8_t>(block, pixels);
    image->m_bytesPerRow = bytesPerRow;
    return {std::move(image), pixels};
}

CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect) {
    if (!image || CGRectIsEmpty(rect)) return nullptr;
    rect = CGRectStandardize(rect);
    // Whole pixels in double precision, so far edges of large pictures round exactly.
    const double x0 = std::floor(static_cast<double>(rect.origin.x));
    const double y0 = std::floor(static_cast<double>(rect.origin.y));
    const double x1 = std::ceil(static_cast<double>(rect.origin.x) + rect.size.width);
    const double y1 = std::ceil(static_cast<double>(rect.origin.y) + rect.size.height);
    // Converting NaN or infinity to int is undefined, so such rectangles are refused before the
    // casts below.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return nullptr;
    // (-5, -5, 10, 10) on a 100 x 100 picture is clipped to 0..5 on both axes, giving 5 x 5
    // pixels.
    const double left = std::max(x0, 0.0);
    const double top = std::max(y0, 0.0);
    const double right = std::min(x1, static_cast<double>(image->width()));
    const double bottom = std::min(y1, static_cast<double>(image->height()));
    if (right <= left || bottom <= top) return nullptr;
    const int x = static_cast<int>(left);
    const int y = static_cast<int>(top);
    const std::uint8_t* first = image->row(y) + static_cast<std::size_t>(x) * 4;
    // Keeps the parent's row length so that stepping down a row still lands in the right column:
    // with 400 bytes a row, a crop at (10, 10) starts at byte 4040. Even a tiny crop keeps the
    // whole parent block alive.
    return CGImage::create(
        static_cast<int>(right) - x, static_cast<int>(bottom) - y, image->format(),
        std::shared_ptr<const std::uint8_t>(image->storage(), first), image->bytesPerRow());
}
