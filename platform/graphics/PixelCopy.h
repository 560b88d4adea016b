#pragma once

// Exact pixel moves between 4-byte-per-pixel buffers: a destination rectangle is walked row by
// row, and each destination pixel (x, y) reads the source pixel at
// src + x * srcColumnStep + y * srcRowStep (steps in bytes, any sign). Quarter turns, flips and
// plain copies are all this one walk; when the source column step is not one pixel the walk is
// done in tiles so that both buffers stay in cache.

#include <cstddef>
#include <cstdint>

namespace platform {

// What happens to each pixel on the way. Words are read little-endian: BGRA/BGRX bytes are the
// word 0xAARRGGBB, the X,B,G,R layout is the word 0xRRGGBBXX.
enum class PixelOp : std::uint8_t {
    Copy,              // the word as it is
    CopyOpaque,        // BGRX source into a BGRA or BGRX destination: alpha set to 0xFF
    CopyOpaqueToXBGR,  // BGRX or BGRA source into bytes X, B, G, R
    CopyXBGRToOpaque,  // bytes X, B, G, R into BGRX
    Over,              // premultiplied source over a premultiplied BGRA destination
    OverOpaque,        // premultiplied source over a BGRX destination
    OverXBGR,          // premultiplied source over an X, B, G, R destination
};

void transformPixels(PixelOp op, std::uint8_t* dst, std::ptrdiff_t dstStride, int width, int height,
                     const std::uint8_t* src, std::ptrdiff_t srcColumnStep,
                     std::ptrdiff_t srcRowStep);

// How a CMYK JPEG stores its inks: plainly (0 is no ink), or inverted (255 is no ink), as
// Adobe's programs write them and mark with their APP14 segment.
enum class CMYKStorage : std::uint8_t { Plain, Inverted };

// `count` pixels of C, M, Y, K bytes (libjpeg's CMYK output, a YCCK file already turned to
// CMYK) to BGRX in place: each colour is what its ink and the black leave of white,
// R = (1 - C)(1 - K), as a print preview without a colour profile shows it. With plain inks
// C = 0, M = 255, Y = 255, K = 0 is pure red.
void cmykToBGRX(std::uint8_t* pixels, std::size_t count, CMYKStorage storage);

}  // namespace platform
