#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <turbojpeg.h>

#include "platform/graphics/ImageCodecs.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/LiveJPEG.h"
#include "tests/support/BoxFilteredJPEG.h"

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
            ASSERT_FALSE(ours.isError()) << ours.error().message();
            const CGImage& picture = *ours.value();
            ASSERT_EQ(picture.width(), reference.width);
            ASSERT_EQ(picture.height(), reference.height);
            // Both weigh in every frequency a sample's area shows (at 3/8 the lowest three).
            EXPECT_GT(psnr(picture, reference), 43.0);
        }
    }
}

// Against the frame decoded whole and box-filtered down, the live picture is at most 3 dB
// further than TurboJPEG's own reduced decoding, on noise (where rebuilding a block from too
// few of its frequencies shows most) and on the photo, at every sampling and scale.
TEST(LiveJPEG, ComesNearABoxFilteredWholeDecodeAsTurboJPEGDoes) {
    struct Picture {
        const char* what;
        CGImageRef image;
    };
    const Picture pictures[] = {{"noise", test_support::noisePicture(192, 128)},
                                {"photo", photo(384, 256)}};
    for (const Picture& picture : pictures)
        for (const int sampling : {TJSAMP_444, TJSAMP_422, TJSAMP_420})
            for (int eighths = 1; eighths <= 3; ++eighths) {
                SCOPED_TRACE(std::string(picture.what) + ", sampling " + std::to_string(sampling) +
                             " at " + std::to_string(eighths) + "/8");
                const auto jpeg = test_support::turboEncode(picture.image, sampling, 85);
                const auto reference = test_support::boxReference(jpeg, eighths);
                const auto theirs = test_support::turboDecode(jpeg, eighths);
                auto ours = decodeLiveJPEG(jpeg, theirs.width);
                ASSERT_FALSE(ours.isError()) << ours.error().message();
                EXPECT_GE(test_support::psnr(test_support::pixelsOf(*ours.value()), reference),
                          test_support::psnr(theirs, reference) - 3);
            }
}

TEST(LiveJPEG, LeavesOtherKindsAndLargerScalesToTurboJPEG) {
    const auto image = photo(320, 240);
    Coding progressive;
    progressive.progressive = true;
    auto leftToTurboJPEG = [](const ErrorOr<CGImageRef>& decoded) {
        return decoded.isError() && decoded.error().is(ErrorCode::Unsupported);
    };
    EXPECT_TRUE(leftToTurboJPEG(decodeLiveJPEG(encode(image, progressive), 80))) << "progressive";
    Coding tall;
    tall.h = 1;
    tall.v = 2;
    EXPECT_TRUE(leftToTurboJPEG(decodeLiveJPEG(encode(image, tall), 80))) << "4:4:0";
    // Wider than 3/8 of the frame: 1/2 and up are TurboJPEG's.
    EXPECT_TRUE(leftToTurboJPEG(decodeLiveJPEG(encode(image, {}), 121))) << "above 3/8";
    EXPECT_FALSE(decodeLiveJPEG(encode(image, {}), 120).isError()) << "3/8";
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
            ASSERT_TRUE(decoded.isError()) << "kept " << kept;
            // Cut in the headers, the frame is TurboJPEG's to refuse; in its data, ours.
            if (kept >= 0.3) {
                EXPECT_TRUE(decoded.error().is(ErrorCode::Truncated)) << kept;
            }
        }
        // Without its end marker the picture is whole, but libjpeg warns that the file ends
        // too soon, and so the frame is refused.
        const std::vector<std::uint8_t> noEnd(jpeg.begin(), jpeg.end() - 2);
        auto decoded = decodeLiveJPEG(noEnd, 80);
        ASSERT_TRUE(decoded.isError());
        EXPECT_TRUE(decoded.error().is(ErrorCode::Truncated));

        unsigned seed = 7;
        for (int trial = 0; trial < 200; ++trial) {
            auto damaged = jpeg;
            for (int i = 0; i < 4; ++i) {
                seed = seed * 1103515245 + 12345;
                damaged[600 + seed % (damaged.size() - 600)] ^=
                    std::uint8_t(1 + (seed >> 16) % 255);
            }
            auto result = decodeLiveJPEG(damaged, 80);
            if (!result.isError()) {
                EXPECT_EQ(result.value()->width(), 80);
                EXPECT_EQ(result.value()->height(), 60);
            }
        }
    }
    // Data whole but broken: a restart marker out of its turn.
    Coding restarts;
    restarts.restartRows = 1;
    auto renumbered = encode(photo(320, 240), restarts);
    for (std::size_t p = renumbered.size() / 2; p + 1 < renumbered.size(); ++p)
        if (renumbered[p] == 0xFF && renumbered[p + 1] >= 0xD0 && renumbered[p + 1] <= 0xD7) {
            renumbered[p + 1] = std::uint8_t(0xD0 + (renumbered[p + 1] - 0xD0 + 3) % 8);
            break;
        }
    auto decoded = decodeLiveJPEG(renumbered, 80);
    ASSERT_TRUE(decoded.isError());
    EXPECT_TRUE(decoded.error().is(ErrorCode::Corrupt)) << decoded.error().message();

    std::vector<std::uint8_t> garbage(4000, 0x5A);
    EXPECT_TRUE(decodeLiveJPEG(garbage, 80).isError());
}

namespace {

// libjpeg's own verdict on a frame, decoded at 1/4 as TurboJPEG decodes the live picture:
// true when it decodes without an error or a warning.
struct LibjpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings = 0;
};

bool libjpegTakes(const std::vector<std::uint8_t>& jpeg) {
    jpeg_decompress_struct info{};
    LibjpegErrors errors;
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<LibjpegErrors*>(c->err)->jump, 1);
    };
    errors.pub.emit_message = [](j_common_ptr c, int level) {
        if (level < 0) ++reinterpret_cast<LibjpegErrors*>(c->err)->warnings;
    };
    jpeg_create_decompress(&info);
    std::vector<std::uint8_t> row;
    bool taken = false;
    if (setjmp(errors.jump) == 0) {
        jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
        info.scale_num = 2;
        info.scale_denom = 8;
        info.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&info);
        row.resize(std::size_t(info.output_width) * 4);
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&info, rows, 1);
        }
        jpeg_finish_decompress(&info);
        taken = errors.warnings == 0;
    }
    jpeg_destroy_decompress(&info);
    return taken;
}

// Where the entropy-coded data of a JPEG starts (after its SOS segment) and ends (its EOI).
std::pair<std::size_t, std::size_t> scanData(const std::vector<std::uint8_t>& jpeg) {
    std::size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p + 1] != 0xDA) p += 2 + (jpeg[p + 2] << 8 | jpeg[p + 3]);
    return {p + 2 + (jpeg[p + 2] << 8 | jpeg[p + 3]), jpeg.size() - 2};
}

}  // namespace

// Corrupted frames as cameras and cables make them (bits flipped, runs zeroed, restart
// markers renumbered, cut, a frame header that says fewer or more rows than the data holds,
// bytes added at the end) are refused by the live picture exactly when libjpeg warns about
// them or refuses them, and shown when it decodes them without a word.
TEST(LiveJPEG, RefusesWhatLibjpegRefusesAndTakesWhatItTakes) {
    struct Base {
        const char* what;
        std::vector<std::uint8_t> jpeg;
        int width = 320, height = 240;
    };
    Coding restarts;
    restarts.restartRows = 1;
    Coding fourTwoZero;
    fourTwoZero.v = 2;
    Coding grey;
    grey.grey = true;
    grey.h = 1;
    Coding fourFourFour;
    fourFourFour.h = 1;
    std::vector<std::uint8_t> padded = encode(photo(320, 240), {});
    padded.resize(padded.size() + 4096, 0);  // as some cameras fill their buffers
    const Base bases[] = {
        {"4:2:2", encode(photo(320, 240), {})},
        {"4:2:0 with restart markers", encode(photo(320, 240), restarts)},
        {"grey", encode(photo(320, 240), grey)},
        {"4:4:4 without tables", withoutTables(encode(photo(320, 240), fourFourFour))},
        {"4:2:0, small", encode(photo(64, 48), fourTwoZero), 64, 48},
        {"4:2:2 with zeros after its end", padded},
    };
    unsigned seed = 12345;
    auto random = [&seed](std::size_t below) {
        seed = seed * 1103515245 + 12345;
        return std::size_t(seed >> 8) % below;
    };
    int cases = 0, ours = 0, refused = 0;
    for (const Base& base : bases) {
        const auto [begin, end] = scanData(base.jpeg);
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> mutants;
        for (int i = 0; i < 24; ++i) {
            auto m = base.jpeg;
            const int flips = 1 + int(random(3));
            for (int f = 0; f < flips; ++f)
                m[begin + random(end - begin)] ^= std::uint8_t(1 << random(8));
            mutants.emplace_back("bits flipped", std::move(m));
        }
        for (int i = 0; i < 16; ++i) {
            auto m = base.jpeg;
            const std::size_t at = begin + random(end - begin), length = 1 + random(64);
            std::fill(m.begin() + std::ptrdiff_t(at),
                      m.begin() + std::ptrdiff_t(std::min(at + length, end)), 0);
            mutants.emplace_back("a run zeroed", std::move(m));
        }
        for (int i = 0; i < 6; ++i) {
            auto m = base.jpeg;
            for (std::size_t p = begin; p + 1 < end; ++p)
                if (m[p] == 0xFF && m[p + 1] >= 0xD0 && m[p + 1] <= 0xD7 && random(4) == 0) {
                    m[p + 1] = std::uint8_t(0xD0 + (m[p + 1] - 0xD0 + 1 + random(7)) % 8);
                    break;
                }
            mutants.emplace_back("a restart marker renumbered", std::move(m));
        }
        for (int i = 0; i < 6; ++i) {
            const std::size_t kept = begin + random(base.jpeg.size() - begin);
            mutants.emplace_back(
                "cut", std::vector<std::uint8_t>(base.jpeg.begin(),
                                                 base.jpeg.begin() + std::ptrdiff_t(kept)));
        }
        // The frame header's height, in place: rows fewer than the data holds, or more.
        std::size_t sof = 2;
        while (base.jpeg[sof + 1] != 0xC0)
            sof += 2 + (base.jpeg[sof + 2] << 8 | base.jpeg[sof + 3]);
        const int height = base.jpeg[sof + 5] << 8 | base.jpeg[sof + 6];
        for (const int change : {-17, -16, -9, -8, -3, -1, 1, 8, 16}) {
            auto m = base.jpeg;
            m[sof + 5] = std::uint8_t((height + change) >> 8);
            m[sof + 6] = std::uint8_t((height + change) & 0xFF);
            mutants.emplace_back("height " + std::to_string(change), std::move(m));
        }
        for (const std::size_t extra : {1u, 2u, 5u, 9u, 40u}) {
            auto m = base.jpeg;
            m.insert(m.begin() + std::ptrdiff_t(end), extra, 0x5A);
            mutants.emplace_back(std::to_string(extra) + " bytes before the end", std::move(m));
        }
        mutants.emplace_back(
            "no end marker",
            std::vector<std::uint8_t>(base.jpeg.begin(), base.jpeg.begin() + std::ptrdiff_t(end)));
        mutants.emplace_back("as made", base.jpeg);

        for (const auto& [how, jpeg] : mutants) {
            SCOPED_TRACE(std::string(base.what) + ", " + how + " (case " + std::to_string(cases) +
                         ")");
            ++cases;
            const bool expected = libjpegTakes(jpeg);
            // A quarter of the frame's width, as the live picture of a 1080p camera takes it.
            RawFrame frame{
                CameraPixelFormat::MJPEG, jpeg.data(), jpeg.size(), base.width, base.height, 0};
            auto shown = convertFrame(frame, base.width / 4);
            EXPECT_EQ(!shown.isError(), expected)
                << (shown.isError() ? shown.error().message() : "shown");
            auto live = decodeLiveJPEG(jpeg, base.width / 4);
            if (!live.isError() || !live.error().is(ErrorCode::Unsupported)) ++ours;
            refused += expected ? 0 : 1;
        }
    }
    // Most of them are judged by the live decoder itself, and both verdicts are common.
    EXPECT_GT(ours, cases * 3 / 4);
    EXPECT_GT(refused, cases / 4);
    EXPECT_LT(refused, cases * 3 / 4);
}
