#pragma once

// An immutable picture: its pixels as stored, shared by every holder. Four bytes a pixel
// in cairo's native layouts, so a picture can be drawn or resampled without conversion:
//   BGRX               cairo RGB24: the 32-bit word 0xXXRRGGBB, bytes B, G, R, X in memory;
//                      opaque, the X byte is ignored (written as 0xFF).
//   BGRAPremultiplied  cairo ARGB32: bytes B, G, R, A with colour premultiplied by alpha.
// Row 0 is the top row of the stored picture.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/Error.h"
#include "platform/graphics/CGGeometry.h"

enum class CGPixelFormat : std::uint8_t { BGRX, BGRAPremultiplied };

class CGImage;
using CGImageRef = std::shared_ptr<const CGImage>;

namespace platform {

// Decoders and operations refuse pictures above this many pixels.
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;

// Pixel storage aligned for vector loads; null when the memory cannot be had.
std::shared_ptr<std::uint8_t[]> allocatePixels(std::size_t bytes);

}  // namespace platform

class CGImage {
public:
    // A picture over pixels that stay alive as long as the storage pointer does (use the
    // aliasing constructor of std::shared_ptr to point into a larger block).
    static CGImageRef create(int width, int height, CGPixelFormat format,
                             std::shared_ptr<const std::uint8_t> pixels, std::size_t bytesPerRow);
    // A new picture with freshly allocated, uninitialised pixels for the caller to fill
    // before sharing it; null when the size is invalid or memory is short.
    struct Mutable {
        std::shared_ptr<CGImage> image;
        std::uint8_t* pixels = nullptr;
    };
    static Mutable allocate(int width, int height, CGPixelFormat format);

    int width() const { return m_width; }
    int height() const { return m_height; }
    CGPixelFormat format() const { return m_format; }
    bool isOpaque() const { return m_format == CGPixelFormat::BGRX; }
    std::size_t bytesPerRow() const { return m_bytesPerRow; }
    const std::uint8_t* data() const { return m_pixels.get(); }
    const std::uint8_t* row(int y) const { return m_pixels.get() + m_bytesPerRow * y; }
    const std::shared_ptr<const std::uint8_t>& storage() const { return m_pixels; }

private:
    CGImage() = default;

    int m_width = 0;
    int m_height = 0;
    CGPixelFormat m_format = CGPixelFormat::BGRX;
    std::size_t m_bytesPerRow = 0;
    std::shared_ptr<const std::uint8_t> m_pixels;
};

// A stored picture of the pixels inside rect. The rectangle is first widened to whole
// pixels (origin rounded down, far edges rounded up), then intersected with the picture's
// bounds (0, 0)..(width, height), counting from the top-left pixel; an empty intersection
// gives null. (10.5, 10.5, 20, 20) on 100 x 100 gives the 21 x 21 pixels (10, 10)..(30, 30).
// The result shares the pixels of image.
CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect);
inline std::size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width() : 0; }
inline std::size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height() : 0; }
