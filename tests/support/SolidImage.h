#pragma once

// An opaque picture of one colour, for tests that look for it on the screen.

#include <cstdint>
#include <memory>

#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"

namespace test_support {

inline std::shared_ptr<UIImage> solidImage(int w, int h, std::uint8_t r, std::uint8_t g,
                                           std::uint8_t b) {
    auto made = CGImage::allocate(w, h, CGPixelFormat::BGRX);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = made.pixels + made.image->bytesPerRow() * y + 4 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    return UIImage::imageWithCGImage(made.image);
}

}  // namespace test_support
