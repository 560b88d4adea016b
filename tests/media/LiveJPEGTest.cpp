#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <turbojpeg.h>

#include "platform/graphics/ImageCodecs.h"
#include "platform/media/LiveJPEG.h"

using namespace platform;

namespace {

// The middle of the fixture photo, where it has detail, cut to the size asked, as BGRX.
CGImageRef photo(int width, int height) {
    static const CGImageRef whole = [] {
        auto decoded = decodeImageFile(std::string(SNAPORA_FIXTURES_DIR) + "/photo-2048x1536.jpg");
        EXPECT_FALSE(decoded.isError());
        return decoded.value().image;
    }();
    auto cut = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    for (int y = 0; y < height; ++y)
        std::copy_n(
            whole->row(y + (whole->height() - height) / 2) + (whole->width() - width) / 2 * 4,
            std::size_t(width) * 4, cut.pixels + cut.image->bytesPerRow() * std::size_t(y));
    return cut.image;
}

struct Coding {
    int h = 2, v = 1;  // the luma's sampling factors; chroma 1 x 1
    bool grey = false;
    int restartRows = 0;     // a restart marker every that many MCU rows
    bool ownTables = false;  // Huffman tables made for the picture instead of the usual ones
    bool progressive = false;
};

// libjpeg's encoder, for what TurboJPEG's cannot make (restart markers, own tables).
std::vector<std::uint8_t> encode(const CGImageRef& image, const Coding& coding, int quality = 85) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(image->width());
    c.image_height = JDIMENSION(image->height());
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    if (coding.grey) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    jpeg_set_quality(&c, quality, TRUE);
    c.comp_info[0].h_samp_factor = coding.h;
    c.comp_info[0].v_samp_factor = coding.v;
    c.restart_in_rows = coding.restartRows;
    c.optimize_coding = coding.ownTables;
    if (coding.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image->row(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&c);
    return bytes;
}

// The JPEG without its Huffman tables, as MJPEG cameras send it.
std::vector<std::uint8_t> withoutTables(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t p = 2;
    while (p + 4 <= jpeg.size()) {
        const int marker = jpeg[p + 1];
        const std::size_t length = std::size_t(jpeg[p + 2] << 8 | jpeg[p + 3]);
        if (marker == 0xDA) {
            out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(p), jpeg.end());
            break;
        }
        if (marker != 0xC4)
            out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(p),
                       jpeg.begin() + std::ptrdiff_t(p + 2 + length));
        p += 2 + length;
    }
    return out;
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgrx;
};

Decoded turbo(const std::vector<std::uint8_t>& jpeg, int eighths) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, sampling = 0, colours = 0;
    EXPECT_EQ(
        tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &sampling, &colours),
        0);
    Decoded d;
    d.width = TJSCALED(width, (tjscalingfactor{eighths, 8}));
    d.height = TJSCALED(height, (tjscalingfactor{eighths, 8}));
    d.bgrx.resize(std::size_t(d.width) * d.height * 4);
    EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), d.bgrx.data(), d.width, d.width * 4,
                            d.height, TJPF_BGRX, 0),
              0)
        << tjGetErrorStr2(handle);
    tjDestroy(handle);
    return d;
}

double psnr(const CGImage& ours, const Decoded& reference) {
    double sum = 0;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = int(ours.row(y)[x * 4 + c]) -
                              int(reference.bgrx[(std::size_t(y) * reference.width + x) * 4 + c]);
                sum += d * d;
            }
    const double mse = sum / (double(reference.width) * reference.height * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// Each kind of frame at each scale against TurboJPEG's reduced decoding of the same bytes: the
// same size, and the same picture but for how each rebuilds a block from its frequencies (a
// misplaced block, a chroma plane out of step, a wrong table or a wrong sign falls below it).
TEST(LiveJPEG, DecodesAsTurboJPEGDoesAtEveryScale) {
    struct Case {
        const char* what;
        int width, height;
        Coding coding;
        bool stripTables = false;
    };
    const Case cases[] = {
        {"4:2:2", 640, 360, {}},
        {"4:2:0, odd size", 333, 203, {2, 2}},
        {"4:4:4", 320, 240, {1, 1}},
        {"grey", 250, 131, {1, 1, true}},
        {"restart markers, odd size", 401, 227, {2, 1, false, 1}},
        {"restart markers, 4:2:0", 320, 240, {2, 2, false, 3}},
        {"own tables", 320, 200, {2, 1, false, 0, true}},
        {"no tables", 320, 200, {2, 1}, true},
    };
    for (const Case& c : cases) {
        auto jpeg = encode(photo(c.width, c.height), c.coding);
        if (c.stripTables) jpeg = withoutTables(jpeg);
        for (int eighths = 1; eighths <= 3; ++eighths) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(eighths) + "/8");
            const Decoded reference = turbo(jpeg, eighths);
            auto ours = decodeLiveJPEG(jpeg, reference.width);
            ASSERT_TRUE(ours.has_value());
            ASSERT_FALSE(ours->isError()) << ours->error().message();
            const CGImage& picture = *ours->value();
            ASSERT_EQ(picture.width(), reference.width);
            ASSERT_EQ(picture.height(), reference.height);
            // At 1/4 TurboJPEG weighs in more of the higher frequencies than we do.
            EXPECT_GT(psnr(picture, reference), eighths == 2 ? 38.0 : 44.0);
        }
    }
}

TEST(LiveJPEG, LeavesOtherKindsAndLargerScalesToTurboJPEG) {
    const auto image = photo(320, 240);
    Coding progressive;
    progressive.progressive = true;
    EXPECT_FALSE(decodeLiveJPEG(encode(image, progressive), 80).has_value()) << "progressive";
    Coding tall;
    tall.h = 1;
    tall.v = 2;
    EXPECT_FALSE(decodeLiveJPEG(encode(image, tall), 80).has_value()) << "4:4:0";
    // Wider than 3/8 of the frame: 1/2 and up are TurboJPEG's.
    EXPECT_FALSE(decodeLiveJPEG(encode(image, {}), 121).has_value()) << "above 3/8";
    EXPECT_TRUE(decodeLiveJPEG(encode(image, {}), 120).has_value()) << "3/8";
}

// Cut short anywhere, or damaged, a frame is an error or a whole picture of its size: never a
// crash, and never a picture made up past the end of the data.
TEST(LiveJPEG, ABrokenFrameIsAnError) {
    for (const int restartRows : {0, 1}) {
        Coding coding;
        coding.restartRows = restartRows;
        const auto jpeg = encode(photo(320, 240), coding);
        SCOPED_TRACE("restart rows " + std::to_string(restartRows));
        for (const double kept : {0.05, 0.3, 0.5, 0.9, 0.99}) {
            const std::vector<std::uint8_t> cut(jpeg.begin(),
                                                jpeg.begin() + std::ptrdiff_t(jpeg.size() * kept));
            auto decoded = decodeLiveJPEG(cut, 80);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_TRUE(decoded->isError()) << "kept " << kept;
        }
        // Without its end marker the picture is still whole.
        const std::vector<std::uint8_t> noEnd(jpeg.begin(), jpeg.end() - 2);
        auto decoded = decodeLiveJPEG(noEnd, 80);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_FALSE(decoded->isError());

        unsigned seed = 7;
        for (int trial = 0; trial < 200; ++trial) {
            auto damaged = jpeg;
            for (int i = 0; i < 4; ++i) {
                seed = seed * 1103515245 + 12345;
                damaged[600 + seed % (damaged.size() - 600)] ^=
                    std::uint8_t(1 + (seed >> 16) % 255);
            }
            auto result = decodeLiveJPEG(damaged, 80);
            if (result && !result->isError()) {
                EXPECT_EQ(result->value()->width(), 80);
                EXPECT_EQ(result->value()->height(), 60);
            }
        }
    }
    std::vector<std::uint8_t> garbage(4000, 0x5A);
    auto decoded = decodeLiveJPEG(garbage, 80);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->isError());
}
