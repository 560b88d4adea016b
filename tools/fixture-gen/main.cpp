// fixture-gen: writes the small codec fixtures of tests/fixtures.
//   fixture-gen orientations DIR   orientation-1.jpg .. orientation-8.jpg
//   fixture-gen broken DIR         truncated and corrupt JPEG and PNG files
//   fixture-gen photo IN OUT       IN cut to 4:3 around its centre, resampled to 2048 x 1536,
//                                  written as a quality 90 JPEG

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/FileSystem.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/Resampler.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "fixture-gen: %s\n", message.c_str());
    return 1;
}

bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    auto written = platform::writeFileAtomically(path, bytes);
    if (written.isError()) {
        std::fprintf(stderr, "fixture-gen: %s: %s\n", path.c_str(),
                     written.error().message().c_str());
        return false;
    }
    return true;
}

// 24 x 16 stored pixels in four flat quadrants (red, green / blue, white), so every turn and
// mirror of it is told apart even after JPEG rounding.
CGImageRef quadrants() {
    constexpr int kWidth = 24, kHeight = 16;
    auto target = CGImage::allocate(kWidth, kHeight, CGPixelFormat::BGRX);
    if (!target.image) return nullptr;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = target.pixels + target.image->bytesPerRow() * y;
        for (int x = 0; x < kWidth; ++x) {
            bool right = x >= kWidth / 2, bottom = y >= kHeight / 2;
            std::uint8_t r = 0, g = 0, b = 0;
            if (!right && !bottom)
                r = 255;
            else if (right && !bottom)
                g = 255;
            else if (!right && bottom)
                b = 255;
            else
                r = g = b = 255;
            std::uint8_t* p = row + 4 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    }
    return target.image;
}

int orientations(const std::string& dir) {
    auto image = quadrants();
    if (!image) return fail("out of memory");
    for (int tag = 1; tag <= 8; ++tag) {
        platform::JPEGOptions options;
        options.quality = 95;
        options.chromaSubsampling420 = false;
        options.exifOrientation = tag;
        // The encoder leaves tag 1 out; the software tag still gives that file an EXIF block.
        options.exifSoftware = "fixture-gen";
        auto bytes = platform::encodeJPEG(image, options);
        if (bytes.isError()) return fail(bytes.error().message());
        if (!write(dir + "/orientation-" + std::to_string(tag) + ".jpg", bytes.value())) return 1;
    }
    return 0;
}

int broken(const std::string& dir) {
    auto image = quadrants();
    if (!image) return fail("out of memory");
    auto jpeg = platform::encodeJPEG(image, {});
    auto png = platform::encodePNG(image);
    if (jpeg.isError() || png.isError()) return fail("cannot encode");
    std::vector<std::uint8_t> j = jpeg.value(), p = png.value();

    // Cut halfway through the compressed picture data, after the start-of-scan marker.
    std::size_t scan = 2;
    while (scan + 1 < j.size() && !(j[scan] == 0xFF && j[scan + 1] == 0xDA)) ++scan;
    std::vector<std::uint8_t> truncatedJpeg(j.begin(), j.begin() + long((scan + j.size()) / 2));
    std::vector<std::uint8_t> truncatedPng(p.begin(), p.begin() + long(p.size() / 2));
    // A JPEG whose quantisation table marker is garbled: the header no longer parses.
    std::vector<std::uint8_t> corruptJpeg = j;
    for (std::size_t i = 2; i + 1 < corruptJpeg.size(); ++i) {
        if (corruptJpeg[i] == 0xFF && corruptJpeg[i + 1] == 0xDB) {
            corruptJpeg[i + 1] = 0x01;
            break;
        }
    }
    // A PNG with flipped bytes in its picture data: the chunk checksum no longer matches.
    std::vector<std::uint8_t> corruptPng = p;
    for (std::size_t i = 8; i + 8 < corruptPng.size(); ++i) {
        if (std::memcmp(&corruptPng[i], "IDAT", 4) == 0) {
            for (std::size_t k = i + 6; k < i + 12 && k < corruptPng.size(); ++k)
                corruptPng[k] ^= 0x5A;
            break;
        }
    }
    bool ok = write(dir + "/truncated.jpg", truncatedJpeg) &&
              write(dir + "/truncated.png", truncatedPng) &&
              write(dir + "/corrupt.jpg", corruptJpeg) && write(dir + "/corrupt.png", corruptPng);
    return ok ? 0 : 1;
}

int photo(const std::string& in, const std::string& out) {
    auto decoded = platform::decodeImageFile(in);
    if (decoded.isError()) return fail(decoded.error().message());
    CGImageRef image = decoded.value().image;
    int w = image->width(), h = image->height();
    CGRect cut = w * 3 > h * 4
                     ? CGRectMake(float((w - h * 4 / 3) / 2), 0, float(h * 4 / 3), float(h))
                     : CGRectMake(0, float((h - w * 3 / 4) / 2), float(w), float(w * 3 / 4));
    image = CGImageCreateWithImageInRect(image, cut);
    auto scaled = platform::resampleImage(image, 2048, 1536, platform::ResampleFilter::Lanczos3);
    if (!scaled) return fail("cannot resample");
    platform::JPEGOptions options;
    options.quality = 90;
    auto bytes = platform::encodeJPEG(scaled, options);
    if (bytes.isError()) return fail(bytes.error().message());
    return write(out, bytes.value()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "orientations") return orientations(args[1]);
    if (args.size() == 2 && args[0] == "broken") return broken(args[1]);
    if (args.size() == 3 && args[0] == "photo") return photo(args[1], args[2]);
    std::fprintf(stderr, "usage: fixture-gen orientations DIR | broken DIR | photo IN OUT\n");
    return 2;
}
