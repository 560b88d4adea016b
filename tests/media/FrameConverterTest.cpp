/*
 * Feeds hand-made camera frames to the converter and checks the pictures that come out. The frames
 * have flat areas of red and blue, so a wrong channel order, plane offset or row length shows up
 * as a wrong colour at a known place. Whole conversion, JPEG decoding at a reduced size and the
 * live picture of at most 640 pixels in width are each covered. Frames that are too short, damaged
 * or larger than announced must give an error and no picture. A raw frame only points at its
 * bytes, so each test keeps the buffer alive until the conversion is done.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/graphics/ImageCodecs.h"
#include "platform/media/FrameConverter.h"

using namespace platform;

namespace {

struct Rgb8 {
    int r, g, b;
};

// Expects four bytes a pixel with blue first, and coordinates inside the picture.
Rgb8 pixelAt(const CGImage& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + x * 4;
    return {p[2], p[1], p[0]};
}

// Each channel is compared by itself and the tolerance is inclusive. Ints keep the differences
// signed, so abs sees the true distance.
bool near(Rgb8 a, Rgb8 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

constexpr Rgb8 kRed{255, 0, 0}, kBlue{0, 0, 255};

// A 4 x 2 frame, left half red and right half blue, in each format as a camera sends it
// (BT.601 studio range for the YUV ones: red is Y 81 U 90 V 240, blue Y 41 U 240 V 110).
struct Sample {
    CameraPixelFormat format;
    std::vector<std::uint8_t> bytes;
    // Bytes from one row to the next; 0 means that the rows follow each other without padding.
    std::size_t stride;
};

std::vector<Sample> samples() {
    // Two pixels share four bytes, Y U Y V: 81 90 81 240 is a red pair and 41 240 41 110 a blue
    // one. UYVY holds the same values with each chroma byte before its luma.
    const std::vector<std::uint8_t> yuy2Row = {81, 90, 81, 240, 41, 240, 41, 110};
    const std::vector<std::uint8_t> uyvyRow = {90, 81, 240, 81, 240, 41, 110, 41};
    std::vector<Sample> all;
    auto twoRows = [](std::vector<std::uint8_t> row, std::size_t padding) {
        // The filler is not a neutral value, so a converter that ignores the stride and reads
        // padding as picture gives a wrong colour in the second row.
        row.insert(row.end(), padding, 0xEE);
        std::vector<std::uint8_t> out = row;
        out.insert(out.end(), row.begin(), row.end());
        return out;
    };
    all.push_back({CameraPixelFormat::YUY2, twoRows(yuy2Row, 0), 0});
    // Rows padded past their width, as drivers do.
    all.push_back({CameraPixelFormat::YUY2, twoRows(yuy2Row, 8), 16});
    all.push_back({CameraPixelFormat::UYVY, twoRows(uyvyRow, 0), 0});
    // Eight luma bytes, then one chroma row for both picture rows: the pairs 90 240 for red and
    // 240 110 for blue.
    all.push_back(
        {CameraPixelFormat::NV12, {81, 81, 41, 41, 81, 81, 41, 41, 90, 240, 240, 110}, 0});
    // The same bytes as for NV12, and still right: read as planes they are U 90 240 followed by V
    // 240 110, again red on the left and blue on the right.
    all.push_back(
        {CameraPixelFormat::I420, {81, 81, 41, 41, 81, 81, 41, 41, 90, 240, 240, 110}, 0});
    const std::vector<std::uint8_t> bgrx = {0, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    const std::vector<std::uint8_t> rgbx = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0};
    all.push_back({CameraPixelFormat::BGRx, twoRows(bgrx, 0), 0});
    all.push_back({CameraPixelFormat::RGBx, twoRows(rgbx, 0), 0});
    // The fourth byte is 0 in these rows, which in RGBA would be a transparent pixel. The expected
    // colours are still full red and blue, so alpha must not darken the picture.
    all.push_back({CameraPixelFormat::RGBA, twoRows(rgbx, 0), 0});
    return all;
}

// A JPEG of a width x height picture, left half red and right half blue.
std::vector<std::uint8_t> halvesJPEG(int width, int height) {
    auto picture = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Stepped by bytesPerRow, as the allocated rows may be longer than the width times 4.
            std::uint8_t* p = picture.pixels + picture.image->bytesPerRow() * y + x * 4;
            const bool left = x < width / 2;
            p[0] = left ? 0 : 255;
            p[1] = 0;
            p[2] = left ? 255 : 0;
            p[3] = 255;
        }
    JPEGOptions options;
    options.quality = 95;
    auto jpeg = encodeJPEG(picture.image, options);
    // ASSERT can't be used in a function that returns a value, so a failed encoding is recorded
    // here and an empty buffer returned.
    EXPECT_FALSE(jpeg.isError());
    return jpeg.isError() ? std::vector<std::uint8_t>{} : jpeg.value();
}

}  // namespace

TEST(FrameConverter, EachFormatBecomesTheSamePicture) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(cameraPixelFormatName(s.format));
        RawFrame frame{s.format, s.bytes.data(), s.bytes.size(), 4, 2, s.stride};
        auto converted = convertFrame(frame);
        ASSERT_FALSE(converted.isError()) << converted.error().message();
        const CGImage& image = *converted.value();
        ASSERT_EQ(image.width(), 4);
        ASSERT_EQ(image.height(), 2);
        for (int y = 0; y < 2; ++y) {
            // Studio range YUV is rounded to whole numbers, so pure red and blue come back a
            // little off. 12 steps cover that but not swapped channels.
            EXPECT_TRUE(near(pixelAt(image, 0, y), kRed, 12));
            EXPECT_TRUE(near(pixelAt(image, 1, y), kRed, 12));
            EXPECT_TRUE(near(pixelAt(image, 2, y), kBlue, 12));
            EXPECT_TRUE(near(pixelAt(image, 3, y), kBlue, 12));
        }
    }
}

TEST(FrameConverter, AShortFrameIsRefusedNotHalfShown) {
    for (Sample s : samples()) {
        SCOPED_TRACE(cameraPixelFormatName(s.format));
        // Two thirds of the bytes, with the size still given as 4 x 2. For NV12 that is 8 of 12,
        // exactly the luma plane, so a check on the luma alone would let the frame pass.
        RawFrame frame{s.format, s.bytes.data(), s.bytes.size() * 2 / 3, 4, 2, s.stride};
        auto converted = convertFrame(frame);
        ASSERT_TRUE(converted.isError());
        EXPECT_NE(converted.error().message().find("short frame"), std::string::npos)
            << converted.error().message();
    }
}

TEST(FrameConverter, MJPEGDecodesWholeOrSmallerForTheLivePicture) {
    const auto jpeg = halvesJPEG(1920, 1080);
    // The stride is 0 because compressed data has no rows.
    RawFrame frame{CameraPixelFormat::MJPEG, jpeg.data(), jpeg.size(), 1920, 1080, 0};
    auto whole = convertFrame(frame);
    ASSERT_FALSE(whole.isError()) << whole.error().message();
    EXPECT_EQ(whole.value()->width(), 1920);
    EXPECT_EQ(whole.value()->height(), 1080);
    // The middle of the left half, and below it the middle of the right half, well away from the
    // edge where JPEG blurs the colours.
    EXPECT_TRUE(near(pixelAt(*whole.value(), 480, 540), kRed, 24));
    EXPECT_TRUE(near(pixelAt(*whole.value(), 1440, 540), kBlue, 24));

    // The live picture: decoded at the smallest scale that is still 640 wide (3/8: 720 x 405).
    auto small = convertFrame(frame, 640);
    ASSERT_FALSE(small.isError());
    EXPECT_EQ(small.value()->width(), 720);
    EXPECT_EQ(small.value()->height(), 405);
    EXPECT_TRUE(near(pixelAt(*small.value(), 180, 200), kRed, 24));

    // The live picture: 640 wide whatever the camera, the shape kept.
    auto live = convertLiveFrame(frame);
    ASSERT_FALSE(live.isError());
    // Here the width is exact: the height follows as 1080 times 640/1920, which is 360.
    EXPECT_EQ(live.value()->width(), 640);
    EXPECT_EQ(live.value()->height(), 360);
    EXPECT_TRUE(near(pixelAt(*live.value(), 160, 180), kRed, 24));
    EXPECT_TRUE(near(pixelAt(*live.value(), 480, 180), kBlue, 24));
}

TEST(FrameConverter, ABrokenMJPEGFrameIsAnErrorNeverAMadeUpPicture) {
    const auto jpeg = halvesJPEG(640, 480);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> garbage(jpeg.size(), 0x5A);
    std::vector<std::uint8_t> damagedHeader = jpeg;
    // Starts at 2 to leave the two bytes of the start marker as they are. The data still begins
    // like a JPEG and fails only when its segments are read.
    for (std::size_t i = 2; i < 40 && i < damagedHeader.size(); ++i) damagedHeader[i] ^= 0xFF;
    const Case cases[] = {
        {"cut in half", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        {"cut before its end marker", std::vector<std::uint8_t>(jpeg.begin(), jpeg.end() - 40)},
        {"not a JPEG", garbage},
        {"a damaged header", damagedHeader},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        RawFrame frame{CameraPixelFormat::MJPEG, c.bytes.data(), c.bytes.size(), 640, 480, 0};
        EXPECT_TRUE(convertFrame(frame).isError()) << c.what;
        // Decoding at a reduced size must be as strict as decoding in full, so each case is tried
        // both ways.
        EXPECT_TRUE(convertFrame(frame, 320).isError()) << c.what << ", small";
    }
}

TEST(FrameConverter, PreviewsKeepThePicturesShape) {
    auto big = CGImage::allocate(1280, 720, CGPixelFormat::BGRX);
    std::fill(big.pixels, big.pixels + big.image->bytesPerRow() * 720, 0x80);
    CGImageRef full = big.image;
    CGImageRef preview = previewOf(full, 640);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width(), 640);
    EXPECT_EQ(preview->height(), 360);
    // Already small enough: the same picture.
    EXPECT_EQ(previewOf(preview, 640), preview);
}

namespace {

// A width x height frame in `format` (even sizes), red in its top-left and bottom-right
// quarters and blue in the others, with its chroma planes after its luma.
std::vector<std::uint8_t> quartersFrame(CameraPixelFormat format, int width, int height) {
    struct Yuv {
        std::uint8_t y, u, v;
    };
    constexpr Yuv red{81, 90, 240}, blue{41, 240, 110};
    // True when the pixel is both left and top or neither of them, which gives the top-left and
    // bottom-right quarters.
    auto isRed = [&](int x, int y) { return (x < width / 2) == (y < height / 2); };
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> bytes;
    switch (format) {
        case CameraPixelFormat::YUY2:
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; x += 2) {
                    const Yuv c = isRed(x, y) ? red : blue;
                    bytes.insert(bytes.end(), {c.y, c.u, c.y, c.v});
                }
            break;
        case CameraPixelFormat::NV12:
        case CameraPixelFormat::I420: {
            // A full luma plane and chroma of half its size: 4000 x 3000 needs 12,000,000 and
            // 6,000,000 bytes.
            bytes.resize(w * h + w * h / 2);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) bytes[w * y + x] = isRed(x, y) ? red.y : blue.y;
            std::uint8_t* chroma = bytes.data() + w * h;
            for (int y = 0; y < height / 2; ++y)
                for (int x = 0; x < width / 2; ++x) {
                    // A chroma sample covers 2 x 2 pixels and takes its colour from the top-left
                    // one. With a width and height divisible by 4 the quarters' edges fall between
                    // samples.
                    const Yuv c = isRed(2 * x, 2 * y) ? red : blue;
                    if (format == CameraPixelFormat::NV12) {
                        // The pairs are interleaved, so a chroma row is as wide in bytes as a luma
                        // row, with half as many rows.
                        chroma[w * y + 2 * x] = c.u;
                        chroma[w * y + 2 * x + 1] = c.v;
                    } else {
                        chroma[w / 2 * y + x] = c.u;
                        // The V plane begins a quarter of the luma size after the U plane, and the
                        // rows of both are half as wide as the picture.
                        chroma[w * h / 4 + w / 2 * y + x] = c.v;
                    }
                }
            break;
        }
        default:
            // Writes blue, green, red and a fourth byte, which suits BGRx, the format the tests
            // use this branch for.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool r = isRed(x, y);
                    bytes.insert(bytes.end(),
                                 {std::uint8_t(r ? 0 : 255), 0, std::uint8_t(r ? 255 : 0), 255});
                }
    }
    return bytes;
}

}  // namespace

// A large frame is reduced a band of rows at a time: the bands must join without a seam or a
// shift, whatever the format.
TEST(FrameConverter, ALargeRawFrameBecomesALivePictureOfItsShapeWithTheBandsInPlace) {
    for (CameraPixelFormat format : {CameraPixelFormat::YUY2, CameraPixelFormat::NV12,
                                     CameraPixelFormat::I420, CameraPixelFormat::BGRx}) {
        SCOPED_TRACE(cameraPixelFormatName(format));
        // The scale is 6.25, so the edges at column 2000 and row 1500 land exactly on 320 and 240
        // in the live picture. A band that is off by one row would show beside them.
        const int width = 4000, height = 3000;
        const auto bytes = quartersFrame(format, width, height);
        auto live =
            convertLiveFrame(RawFrame{format, bytes.data(), bytes.size(), width, height, 0, {}});
        ASSERT_FALSE(live.isError()) << live.error().message();
        const CGImage& picture = *live.value();
        ASSERT_EQ(picture.width(), 640);
        ASSERT_EQ(picture.height(), 480);
        // Every row and column on either side of the quarters' edges, at a few places.
        for (int y : {0, 100, 238, 239, 240, 241, 400, 479})
            for (int x : {0, 200, 318, 319, 320, 321, 500, 639}) {
                // The same rule as in quartersFrame, at the size of the live picture.
                const bool red = (x < 320) == (y < 240);
                // The rows and columns next to an edge may average both sides a little.
                const int tolerance = (x == 319 || x == 320 || y == 239 || y == 240) ? 40 : 12;
                EXPECT_TRUE(near(pixelAt(picture, x, y), red ? kRed : kBlue, tolerance))
                    << x << ", " << y;
            }
    }
}

TEST(FrameConverter, ASmallRawFrameKeepsItsSizeAndAnAbsurdShapeIsSqueezed) {
    // Taller than wide and narrower than 640. A small picture is not enlarged, and its height
    // alone does not make it shrink.
    const auto small = quartersFrame(CameraPixelFormat::BGRx, 480, 640);
    auto kept = convertLiveFrame(
        RawFrame{CameraPixelFormat::BGRx, small.data(), small.size(), 480, 640, 0, {}});
    ASSERT_FALSE(kept.isError());
    EXPECT_EQ(kept.value()->width(), 480);
    EXPECT_EQ(kept.value()->height(), 640);
    // 2 x 40,000 would be a live picture of 2 x 40,000: it is made 2 x 8, four times its width.
    const auto tall = quartersFrame(CameraPixelFormat::BGRx, 2, 40000);
    auto squeezed = convertLiveFrame(
        RawFrame{CameraPixelFormat::BGRx, tall.data(), tall.size(), 2, 40000, 0, {}});
    ASSERT_FALSE(squeezed.isError()) << squeezed.error().message();
    EXPECT_EQ(squeezed.value()->width(), 2);
    EXPECT_EQ(squeezed.value()->height(), 8);
}

TEST(FrameConverter, PlanesInBlocksOfTheirOwnMakeTheSamePicture) {
    for (const Sample& s : samples()) {
        if (s.format != CameraPixelFormat::NV12 && s.format != CameraPixelFormat::I420) continue;
        SCOPED_TRACE(cameraPixelFormatName(s.format));
        // The 4 x 2 frame's luma, and its chroma apart, each in a block of its own.
        const std::vector<std::uint8_t> luma(s.bytes.begin(), s.bytes.begin() + 8);
        const std::vector<std::uint8_t> u(s.bytes.begin() + 8, s.bytes.begin() + 10);
        const std::vector<std::uint8_t> v(s.bytes.begin() + 10, s.bytes.end());
        const std::vector<std::uint8_t> uv(s.bytes.begin() + 8, s.bytes.end());
        // With the chroma entries left empty, the chroma is looked for behind the luma in the same
        // buffer. This buffer holds luma alone, so the entries are filled in below.
        RawFrame frame{s.format, luma.data(), luma.size(), 4, 2, 0, {}};
        if (s.format == CameraPixelFormat::NV12) {
            // Pointer, bytes a row and size of the block. NV12 has one block with rows of 4 bytes;
            // I420 has two with rows of 2.
            frame.chroma[0] = {uv.data(), 4, uv.size()};
        } else {
            frame.chroma[0] = {u.data(), 2, u.size()};
            frame.chroma[1] = {v.data(), 2, v.size()};
        }
        auto apart = convertFrame(frame);
        auto together =
            convertFrame(RawFrame{s.format, s.bytes.data(), s.bytes.size(), 4, 2, 0, {}});
        ASSERT_FALSE(apart.isError()) << apart.error().message();
        ASSERT_FALSE(together.isError());
        // Four pixels of four bytes. Both layouts must agree to the byte, without a tolerance.
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(std::memcmp(apart.value()->row(y), together.value()->row(y), 16), 0) << y;
        // A chroma block too short for the frame is refused, as a short frame is.
        frame.chroma[0].size = 1;
        EXPECT_TRUE(convertFrame(frame).isError());
    }
}

TEST(FrameConverter, AnMJPEGFrameFarLargerThanItsStreamIsRefused) {
    const auto jpeg = halvesJPEG(1280, 720);
    // First the same data with its true size, to show that the refusal below comes from the
    // announced size and not from the JPEG.
    auto same = convertFrame(
        RawFrame{CameraPixelFormat::MJPEG, jpeg.data(), jpeg.size(), 1280, 720, 0, {}});
    EXPECT_FALSE(same.isError());
    // The picture is four times as wide and three times as high as the stream says. The size in
    // the JPEG's own header decides how much has to be decoded, so it is held against the
    // announced one.
    auto larger =
        convertFrame(RawFrame{CameraPixelFormat::MJPEG, jpeg.data(), jpeg.size(), 320, 240, 0, {}});
    ASSERT_TRUE(larger.isError());
    EXPECT_NE(larger.error().message().find("larger than its stream"), std::string::npos)
        << larger.error().message();
}
