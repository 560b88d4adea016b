/*
 * Moves 32-bit pixels between buffers while turning, mirroring, converting or blending them, and
 * turns CMYK samples into BGRX. transformPixels picks an operation type, and walk picks the loop
 * from the source steps: straight rows, mirrored rows, or tiles for the rest. The operation types
 * supply the work on one pixel, and copies also a form for four, so each loop is written once and
 * compiled for each operation. With SSE2, groups of four pixels go through registers and scalar
 * code finishes the edges.
 */
#include "platform/graphics/PixelCopy.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// Goes through memcpy because the address need not be aligned for a 32-bit read.
inline std::uint32_t load(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// s + d * (255 - alpha(s)) / 255 on all four channels, rounded.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t alpha = s >> 24;
    if (alpha == 255) return s;
    // A fully clear pixel leaves the destination as it is.
    if (s == 0) return d;
    const std::uint32_t ia = 255 - alpha;
    // Works on two channels at once, each in a 16-bit lane. The largest lane value, 255 * 255 +
    // 128 plus 254, is 65407, so nothing spills into the neighbour.
    std::uint32_t rb = (d & 0x00FF00FFu) * ia + 0x00800080u;
    // Adding the high byte back before the shift divides by 255 with rounding: 200 * 128 + 128 is
    // 25728, plus 100 is 25828, and shifted by 8 gives 100.
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t ag = ((d >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
    // Alpha and green belong in the high byte of their lanes, so here the final shift is left out
    // and a mask is enough.
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    const std::uint32_t rest = rb | ag;
    // Premultiplied colour never exceeds alpha, so no channel overflows; a byte-wise carry
    // test catches pictures that break that rule, which then saturate.
    const std::uint32_t low = (s & 0x7F7F7F7Fu) + (rest & 0x7F7F7F7Fu);
    // Adds the four bytes without carries between them: the low seven bits are summed, then the
    // top bits are joined by exclusive or.
    const std::uint32_t sum = low ^ ((s ^ rest) & 0x80808080u);
    // Marks the bytes whose sum went past 255. For 0xC0 + 0x80 the sum byte is 0x40 and the marker
    // bit is set, so the loop below makes it 255.
    const std::uint32_t carries = ((s & rest) | ((s | rest) & ~sum)) & 0x80808080u;
    if (carries == 0) return sum;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t c = ((s >> shift) & 0xFF) + ((rest >> shift) & 0xFF);
        out |= std::min<std::uint32_t>(c, 255) << shift;
    }
    return out;
}

#if defined(__SSE2__)
using Vector = __m128i;
#endif

// Ops that do not read the destination also come as four-pixel vector forms.
struct CopyOp {
    // True for operations that ignore the destination. The walkers test it before they use apply4
    // on reversed or turned pixels.
    static constexpr bool kVector = true;
    static std::uint32_t apply(std::uint32_t s, const std::uint8_t*) { return s; }
#if defined(__SSE2__)
    static Vector apply4(Vector v) { return v; }
#endif
};
struct CopyOpaqueOp {
    static constexpr bool kVector = true;
    static std::uint32_t apply(std::uint32_t s, const std::uint8_t*) { return s | 0xFF000000u; }
#if defined(__SSE2__)
    static Vector apply4(Vector v) {
        return _mm_or_si128(v, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    }
#endif
};
struct ToXBGROp {
    static constexpr bool kVector = true;
    // Moves colour up one byte and puts 255 in the lowest: 0xFF102030 becomes 0x102030FF. The
    // source's alpha falls off the top.
    static std::uint32_t apply(std::uint32_t s, const std::uint8_t*) { return (s << 8) | 0xFFu; }
#if defined(__SSE2__)
    static Vector apply4(Vector v) {
        return _mm_or_si128(_mm_slli_epi32(v, 8), _mm_set1_epi32(0xFF));
    }
#endif
};
struct FromXBGROp {
    static constexpr bool kVector = true;
    static std::uint32_t apply(std::uint32_t s, const std::uint8_t*) {
        // The inverse of ToXBGROp: 0x102030FF becomes 0xFF102030.
        return (s >> 8) | 0xFF000000u;
    }
#if defined(__SSE2__)
    static Vector apply4(Vector v) {
        return _mm_or_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    }
#endif
};
// Blends name the copy that does the same for opaque pixels, so that runs of four opaque
// pixels (most of a photo drawn from a canvas) move at copy speed.
struct OverOp {
    // The blend needs the destination, so it has no apply4 of its own and walk uses the one in
    // OpaqueOp.
    static constexpr bool kVector = false;
    using OpaqueOp = CopyOp;
    static std::uint32_t apply(std::uint32_t s, const std::uint8_t* d) { return over(s, load(d)); }
};
struct OverOpaqueOp {
    static constexpr bool kVector = false;
    using OpaqueOp = CopyOpaqueOp;
    static std::uint32_t apply(std::uint32_t s, const std::uint8_t* d) {
        // The destination's fourth byte is taken as 255 whatever it holds, so a stray value there
        // cannot enter the blend.
        return over(s, load(d) | 0xFF000000u) | 0xFF000000u;
    }
};
struct OverXBGROp {
    static constexpr bool kVector = false;
    using OpaqueOp = ToXBGROp;
    static std::uint32_t apply(std::uint32_t s, const std::uint8_t* d) {
        // Brings the destination into the source's channel order, blends, then shifts the result
        // back.
        return (over(s, (load(d) >> 8) | 0xFF000000u) << 8) | 0xFFu;
    }
};

// Handles any pair of steps and any part of the picture. dst and src stay the origin of the whole
// picture: destination pixel (x, y) reads src + y * rowStep + x * colStep, so x0 and y0 shift both
// sides together.
template <class Op>
void walkScalarTiles(std::uint8_t* dst, std::ptrdiff_t dstStride, int x0, int y0, int width,
                     int height, const std::uint8_t* src, std::ptrdiff_t colStep,
                     std::ptrdiff_t rowStep) {
    // A destination row runs down a source column: small tiles keep the source rows a tile
    // touches in cache (few enough not to collide in one cache set at power-of-two strides).
    constexpr int kTile = 8;
    for (int ty = y0; ty < y0 + height; ty += kTile) {
        const int yEnd = std::min(y0 + height, ty + kTile);
        for (int tx = x0; tx < x0 + width; tx += kTile) {
            const int xEnd = std::min(x0 + width, tx + kTile);
            for (int y = ty; y < yEnd; ++y) {
                const std::uint8_t* s = src + y * rowStep + tx * colStep;
                std::uint8_t* d = dst + y * dstStride + 4 * tx;
                for (int x = tx; x < xEnd; ++x, s += colStep, d += 4)
                    store(d, Op::apply(load(s), d));
            }
        }
    }
}

#if defined(__SSE2__)
// Quarter turns: the source row step is one pixel either way, so four destination rows of a
// column are one 16-byte source load; 4 x 4 blocks are turned in registers.
template <class Op>
void walkTransposed(std::uint8_t* dst, std::ptrdiff_t dstStride, int width, int height,
                    const std::uint8_t* src, std::ptrdiff_t colStep, std::ptrdiff_t rowStep) {
    // Rounded down to multiples of four; the rest is left to the two scalar calls at the end.
    const int w4 = width & ~3;
    const int h4 = height & ~3;
    // When the source runs backwards, the lowest address of the four pixels belongs to row y + 3.
    // The load starts there, and the shuffle restores the order y to y + 3.
    const bool reversed = rowStep < 0;
    // Measured fastest: a band of 64 destination rows, walked in strips one cache line (16
    // pixels) wide, so each destination line is written whole before the next.
    constexpr int kBand = 64;
    constexpr int kStrip = 16;
    for (int ty = 0; ty < h4; ty += kBand) {
        const int yEnd = std::min(h4, ty + kBand);
        for (int tx = 0; tx < w4; tx += kStrip) {
            const int xEnd = std::min(w4, tx + kStrip);
            for (int y = ty; y < yEnd; y += 4) {
                for (int x = tx; x < xEnd; x += 4) {
                    // Column i of the block: destination pixels (x + i, y .. y + 3).
                    const std::uint8_t* base =
                        src + x * colStep + (reversed ? (y + 3) : y) * rowStep;
                    Vector c[4];
                    for (int i = 0; i < 4; ++i) {
                        Vector v =
                            _mm_loadu_si128(reinterpret_cast<const Vector*>(base + i * colStep));
                        if (reversed) v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
                        c[i] = v;
                    }
                    // Transposes the block. t0 holds columns 0 and 1 of rows y and y + 1, t1 holds
                    // columns 2 and 3 of them, and joining their low halves gives the four pixels
                    // of row y.
                    const Vector t0 = _mm_unpacklo_epi32(c[0], c[1]);
                    const Vector t1 = _mm_unpacklo_epi32(c[2], c[3]);
                    const Vector t2 = _mm_unpackhi_epi32(c[0], c[1]);
                    const Vector t3 = _mm_unpackhi_epi32(c[2], c[3]);
                    const Vector r[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                         _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
                    std::uint8_t* d = dst + y * dstStride + 4 * x;
                    for (int j = 0; j < 4; ++j)
                        _mm_storeu_si128(reinterpret_cast<Vector*>(d + j * dstStride),
                                         Op::apply4(r[j]));
                }
            }
        }
    }
    // The right edge at full height, then the bottom edge without that corner, so no pixel is done
    // twice. For 10 x 7 these are 2 x 7 and 8 x 3.
    walkScalarTiles<Op>(dst, dstStride, w4, 0, width - w4, height, src, colStep, rowStep);
    walkScalarTiles<Op>(dst, dstStride, 0, h4, w4, height - h4, src, colStep, rowStep);
}
#endif

// A column step of 4 means source rows run along destination rows, and -4 that they run backwards.
// Other steps go to the tiled loops.
template <class Op>
void walk(std::uint8_t* dst, std::ptrdiff_t dstStride, int width, int height,
          const std::uint8_t* src, std::ptrdiff_t colStep, std::ptrdiff_t rowStep) {
    if (colStep == 4) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* s = src + y * rowStep;
            std::uint8_t* d = dst + y * dstStride;
            if constexpr (std::is_same_v<Op, CopyOp>) {
                // Source and destination must not overlap.
                std::memcpy(d, s, static_cast<std::size_t>(width) * 4);
            }
#if defined(__SSE2__)
            else if constexpr (!Op::kVector) {
                const Vector alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
                int x = 0;
                for (; x + 4 <= width; x += 4) {
                    const Vector v = _mm_loadu_si128(reinterpret_cast<const Vector*>(s + 4 * x));
                    const Vector alpha = _mm_and_si128(v, alphaMask);
                    // All 16 mask bits are set only when the four alphas are all 255; then the
                    // blend equals the opaque copy.
                    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xFFFF) {
                        _mm_storeu_si128(reinterpret_cast<Vector*>(d + 4 * x),
                                         Op::OpaqueOp::apply4(v));
                    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) !=
                               0xFFFF) {
                        // Reached when the group is mixed. Four pixels that are all zero are
                        // skipped and write nothing.
                        for (int i = x; i < x + 4; ++i)
                            store(d + 4 * i, Op::apply(load(s + 4 * i), d + 4 * i));
                    }
                }
                for (; x < width; ++x) store(d + 4 * x, Op::apply(load(s + 4 * x), d + 4 * x));
            }
#endif
            else {
                for (int x = 0; x < width; ++x)
                    store(d + 4 * x, Op::apply(load(s + 4 * x), d + 4 * x));
            }
        }
        return;
    }
    if (colStep == -4) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* s = src + y * rowStep;
            std::uint8_t* d = dst + y * dstStride;
#if defined(__SSE2__)
            if constexpr (Op::kVector) {
                // Mirrored rows: four pixels at a time, reversed in a register.
                int x = 0;
                for (; x + 4 <= width; x += 4) {
                    // s is the row's last pixel, so destination pixels x to x + 3 lie at falling
                    // addresses. For x = 0 the load starts at s - 12, and the shuffle puts the
                    // pixel at s first.
                    Vector v = _mm_loadu_si128(reinterpret_cast<const Vector*>(s - 4 * x - 12));
                    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
                    _mm_storeu_si128(reinterpret_cast<Vector*>(d + 4 * x), Op::apply4(v));
                }
                for (; x < width; ++x) store(d + 4 * x, Op::apply(load(s - 4 * x), d + 4 * x));
                continue;
            }
#endif
            for (int x = 0; x < width; ++x) store(d + 4 * x, Op::apply(load(s - 4 * x), d + 4 * x));
        }
        return;
    }
#if defined(__SSE2__)
    // A row step of one pixel is a quarter turn. Blends read the destination, so they take the
    // scalar tiles instead.
    if constexpr (Op::kVector) {
        if (rowStep == 4 || rowStep == -4) {
            walkTransposed<Op>(dst, dstStride, width, height, src, colStep, rowStep);
            return;
        }
    }
#endif
    walkScalarTiles<Op>(dst, dstStride, 0, 0, width, height, src, colStep, rowStep);
}

}  // namespace

// src is the source pixel that lands at the destination's top left, and either step may be
// negative. To mirror a row of w pixels, pass its address plus 4 * (w - 1) and a column step of
// -4.
void transformPixels(PixelOp op, std::uint8_t* dst, std::ptrdiff_t dstStride, int width, int height,
                     const std::uint8_t* src, std::ptrdiff_t srcColumnStep,
                     std::ptrdiff_t srcRowStep) {
    if (width <= 0 || height <= 0 || !dst || !src) return;
    switch (op) {
        case PixelOp::Copy:
            return walk<CopyOp>(dst, dstStride, width, height, src, srcColumnStep, srcRowStep);
        case PixelOp::CopyOpaque:
            return walk<CopyOpaqueOp>(dst, dstStride, width, height, src, srcColumnStep,
                                      srcRowStep);
        case PixelOp::CopyOpaqueToXBGR:
            return walk<ToXBGROp>(dst, dstStride, width, height, src, srcColumnStep, srcRowStep);
        case PixelOp::CopyXBGRToOpaque:
            return walk<FromXBGROp>(dst, dstStride, width, height, src, srcColumnStep, srcRowStep);
        case PixelOp::Over:
            return walk<OverOp>(dst, dstStride, width, height, src, srcColumnStep, srcRowStep);
        case PixelOp::OverOpaque:
            return walk<OverOpaqueOp>(dst, dstStride, width, height, src, srcColumnStep,
                                      srcRowStep);
        case PixelOp::OverXBGR:
            return walk<OverXBGROp>(dst, dstStride, width, height, src, srcColumnStep, srcRowStep);
    }
}

void cmykToBGRX(std::uint8_t* pixels, std::size_t count, CMYKStorage storage) {
    // Inverted samples are already the share of white each ink leaves.
    const unsigned flip = storage == CMYKStorage::Plain ? 255 : 0;
    // x * y / 255, rounded.
    auto times = [](unsigned x, unsigned y) {
        const unsigned t = x * y + 128;
        return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
    };
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        // All four samples are read before any is written, as the result replaces them in place.
        // The exclusive or with 255 is 255 minus the sample.
        const unsigned c = pixels[0] ^ flip, m = pixels[1] ^ flip, y = pixels[2] ^ flip;
        const unsigned k = pixels[3] ^ flip;
        // Yellow ink takes away blue, magenta green and cyan red, and black dims all three. Plain
        // samples 0, 255, 0, 0 become shares 255, 0, 255, 255 and give blue 255, green 0, red 255.
        pixels[0] = times(y, k);
        pixels[1] = times(m, k);
        pixels[2] = times(c, k);
        pixels[3] = 255;
    }
}

}  // namespace platform
