#pragma once

// How near a JPEG decoded at a reduced scale comes to the frame decoded whole and box-filtered
// down to that scale, in PSNR: the measure of the live picture's quality, in tests and benches.

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/graphics/CGImage.h"

namespace test_support {

struct Pixels {
    int width = 0, height = 0;
    std::vector<double> bgr;  // 3 a pixel
};

// TurboJPEG's own decoding at eighths/8, its best (accurate transform, fancy upsampling).
inline Pixels turboDecode(const std::vector<std::uint8_t>& jpeg, int eighths) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, sampling = 0, colours = 0;
    tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                        &height, &sampling, &colours);
    const tjscalingfactor factor{eighths, 8};
    Pixels out;
    out.width = TJSCALED(width, factor);
    out.height = TJSCALED(height, factor);
    std::vector<std::uint8_t> bgrx(std::size_t(out.width) * std::size_t(out.height) * 4);
    tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), bgrx.data(),
                  out.width, out.width * 4, out.height, TJPF_BGRX, 0);
    tjDestroy(handle);
    out.bgr.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    for (std::size_t i = 0; i < std::size_t(out.width) * std::size_t(out.height); ++i)
        for (std::size_t c = 0; c < 3; ++c) out.bgr[i * 3 + c] = bgrx[i * 4 + c];
    return out;
}

inline Pixels pixelsOf(const CGImage& image) {
    Pixels out;
    out.width = image.width();
    out.height = image.height();
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 3; ++c) out.bgr.push_back(image.row(y)[x * 4 + c]);
    return out;
}

// The whole picture averaged over the area each sample of the reduced one covers (8 / eighths
// pixels a side, cut at the picture's edge).
inline Pixels boxReference(const std::vector<std::uint8_t>& jpeg, int eighths) {
    const Pixels whole = turboDecode(jpeg, 8);
    Pixels out;
    out.width = (whole.width * eighths + 7) / 8;
    out.height = (whole.height * eighths + 7) / 8;
    out.bgr.assign(std::size_t(out.width) * std::size_t(out.height) * 3, 0);
    auto cover = [&](int i, int o, int limit) {  // the share of pixel i inside sample o
        const double from = 8.0 * o / eighths;
        const double to = std::min(8.0 * (o + 1) / eighths, double(limit));
        return std::max(0.0, std::min(to, i + 1.0) - std::max(from, double(i)));
    };
    for (int oy = 0; oy < out.height; ++oy)
        for (int ox = 0; ox < out.width; ++ox) {
            double sum[3] = {}, weight = 0;
            const int lastY = std::min(whole.height, (oy + 1) * 8 / eighths + 1);
            const int lastX = std::min(whole.width, (ox + 1) * 8 / eighths + 1);
            for (int y = oy * 8 / eighths; y < lastY; ++y)
                for (int x = ox * 8 / eighths; x < lastX; ++x) {
                    const double w = cover(x, ox, whole.width) * cover(y, oy, whole.height);
                    if (w <= 0) continue;
                    weight += w;
                    for (int c = 0; c < 3; ++c)
                        sum[c] +=
                            w *
                            whole.bgr[(std::size_t(y) * std::size_t(whole.width) + std::size_t(x)) *
                                          3 +
                                      std::size_t(c)];
                }
            for (int c = 0; c < 3; ++c)
                out.bgr[(std::size_t(oy) * std::size_t(out.width) + std::size_t(ox)) * 3 +
                        std::size_t(c)] = sum[c] / weight;
        }
    return out;
}

// 0 when the sizes differ.
inline double psnr(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i)
        sum += (a.bgr[i] - b.bgr[i]) * (a.bgr[i] - b.bgr[i]);
    const double mse = sum / double(a.bgr.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A picture of random colours, the hardest for a reduced decoding to get right.
inline CGImageRef noisePicture(int width, int height, unsigned seed = 5) {
    auto made = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p =
                made.pixels + made.image->bytesPerRow() * std::size_t(y) + std::size_t(x) * 4;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245 + 12345;
                p[c] = std::uint8_t(seed >> 23);
            }
            p[3] = 255;
        }
    return made.image;
}

inline std::vector<std::uint8_t> turboEncode(const CGImageRef& picture, int sampling, int quality) {
    tjhandle handle = tjInitCompress();
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, picture->data(), picture->width(), int(picture->bytesPerRow()),
                picture->height(), TJPF_BGRX, &bytes, &size, sampling, quality, 0);
    std::vector<std::uint8_t> jpeg(bytes, bytes + size);
    tjFree(bytes);
    tjDestroy(handle);
    return jpeg;
}

}  // namespace test_support
