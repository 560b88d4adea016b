#pragma once

// Tiny synthetic pictures for the graphics tests.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/graphics/CGImage.h"

// The pixel at (x, y) as its 32-bit word (0xAARRGGBB for the BGRA layouts).
inline std::uint32_t pixel(const CGImageRef& image, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, image->row(y) + 4 * x, 4);
    return v;
}

// A stored picture whose pixels are given by a function of (x, y), as 0xAARRGGBB words.
template <class F>
CGImageRef makeImage(int width, int height, F&& value, CGPixelFormat format = CGPixelFormat::BGRX) {
    auto out = CGImage::allocate(width, height, format);
    EXPECT_TRUE(out.image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = value(x, y);
            std::memcpy(out.pixels + out.image->bytesPerRow() * y + 4 * x, &v, 4);
        }
    return out.image;
}

// The same, with the function giving the four bytes of a pixel in memory order (B, G, R, A).
template <class F>
CGImageRef makeImage(int width, int height, CGPixelFormat format, F&& bytes) {
    auto out = CGImage::allocate(width, height, format);
    EXPECT_TRUE(out.image);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.pixels + out.image->bytesPerRow() * y;
        for (int x = 0; x < width; ++x) {
            const std::array<int, 4> p = bytes(x, y);
            for (int c = 0; c < 4; ++c) row[4 * x + c] = std::uint8_t(p[std::size_t(c)]);
        }
    }
    return out.image;
}
