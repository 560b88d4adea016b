#pragma once

// JPEGs of inks, as print work and `convert -colorspace CMYK` make them, written by libjpeg
// from an RGB picture: black is what the brightest channel lacks, each ink what its colour
// lacks of the rest (K = 1 - max(R, G, B), C = (1 - R - K) / (1 - K)), so that R = (1 - C)(1 - K)
// brings the picture back.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "platform/graphics/CGImage.h"

namespace test_support {

enum class InkCoding {
    AdobeCMYK,  // inverted samples and Adobe's APP14 segment (transform 0), as Photoshop writes
    AdobeYCCK,  // the same coded as Y'CbCr and K (transform 2)
    PlainCMYK,  // samples as they are, no APP14 segment
};

inline const char* inkCodingName(InkCoding coding) {
    switch (coding) {
        case InkCoding::AdobeCMYK:
            return "Adobe CMYK";
        case InkCoding::AdobeYCCK:
            return "Adobe YCCK";
        case InkCoding::PlainCMYK:
            return "plain CMYK";
    }
    return "?";
}

inline std::vector<std::uint8_t> inkJPEG(const CGImageRef& bgrx, InkCoding coding,
                                         int quality = 95) {
    const int width = bgrx->width(), height = bgrx->height();
    const bool inverted = coding != InkCoding::PlainCMYK;
    std::vector<std::uint8_t> inks(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = bgrx->row(y) + 4 * x;
            const int r = p[2], g = p[1], b = p[0];
            const int k = 255 - std::max({r, g, b});
            auto ink = [k](int colour) {
                return k == 255 ? 0 : ((255 - colour - k) * 255 + (255 - k) / 2) / (255 - k);
            };
            std::uint8_t* q = &inks[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            const int values[4] = {ink(r), ink(g), ink(b), k};
            for (int c = 0; c < 4; ++c)
                q[c] = static_cast<std::uint8_t>(inverted ? 255 - values[c] : values[c]);
        }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    // Either colour space writes Adobe's segment; a plain file goes without it.
    jpeg_set_colorspace(&info, coding == InkCoding::AdobeYCCK ? JCS_YCCK : JCS_CMYK);
    info.write_Adobe_marker = coding == InkCoding::PlainCMYK ? FALSE : TRUE;
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &inks[std::size_t(info.next_scanline) * std::size_t(width) * 4];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&info);
    return bytes;
}

}  // namespace test_support
