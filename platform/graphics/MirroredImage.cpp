/*
 * Copies a picture into a newly allocated one of the same size and format, reversing either the
 * order of the rows or the pixels within each row; the source stays unchanged.
 */
#include "platform/graphics/MirroredImage.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

bool showsSideways(UIImageOrientation o) {
    return o == UIImageOrientationLeft || o == UIImageOrientationRight ||
           o == UIImageOrientationLeftMirrored || o == UIImageOrientationRightMirrored;
}

}  // namespace

CGImageRef mirroredAsShown(const CGImageRef& picture, UIImageOrientation orientation) {
    if (!picture) return nullptr;
    const int w = picture->width(), h = picture->height();
    auto made = CGImage::allocate(w, h, picture->format());
    if (!made.image) return nullptr;
    const std::size_t rowBytes = std::size_t(w) * 4;
    // The new image chooses its own row length, which may exceed the w * 4 bytes copied.
    const std::size_t stride = made.image->bytesPerRow();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = made.pixels + stride * y;
        if (showsSideways(orientation)) {
            // With h = 3, output row 0 takes source row 2.
            std::memcpy(out, picture->row(h - 1 - y), rowBytes);
            continue;
        }
        const auto* in = reinterpret_cast<const std::uint32_t*>(picture->row(y));
        auto* words = reinterpret_cast<std::uint32_t*>(out);
        std::reverse_copy(in, in + w, words);
    }
    return made.image;
}

}  // namespace platform
