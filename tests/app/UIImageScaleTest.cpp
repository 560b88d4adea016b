/*
 * Checks scaling, cropping and greyscale conversion on pictures made in memory, where the right
 * answer for each pixel can be worked out. Crop tests colour each stored pixel with its own
 * position, and storedPosition says independently which stored pixel belongs at an upright
 * position, so comparing the two catches any shift, turn or mirroring. The greyscale tests carry
 * the same information in the green channel, because that is the channel the grey level is taken
 * from. The last tests run the operations in a child process with little memory and expect nil
 * rather than a crash.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AspectRatio.h"
#include "app/AspectRatioFactory.h"
#include "app/UIImage-Scale.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/StreamingResize.h"

namespace {

// Coordinate-coded pictures: each stored pixel's colour is its own position, x in the top
// twelve bits of the 24-bit colour and y in the bottom twelve, so any pixel of a result tells
// exactly where it came from.
std::uint32_t code(int x, int y) { return (std::uint32_t(x) << 12) | std::uint32_t(y); }

// Neither side may exceed 4096, since a y of 4096 would spill into the bits of x. Pixel (1, 2) has
// the code 0x001002 and is stored as the bytes 02, 10, 00, followed by FF in the unused byte.
CGImageRef codedImage(int width, int height) {
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    EXPECT_TRUE(target.image);
    for (int y = 0; y < height; ++y) {
        // Steps by bytesPerRow instead of 4 * width, because a row may be longer than its pixels.
        std::uint8_t* row = target.pixels + target.image->bytesPerRow() * y;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = code(x, y);
            row[4 * x] = std::uint8_t(c);
            row[4 * x + 1] = std::uint8_t(c >> 8);
            row[4 * x + 2] = std::uint8_t(c >> 16);
            row[4 * x + 3] = 0xFF;
        }
    }
    return target.image;
}

template <typename F>
CGImageRef filledImage(int width, int height, F bgr) {
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    EXPECT_TRUE(target.image);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = target.pixels + target.image->bytesPerRow() * y;
        for (int x = 0; x < width; ++x) {
            // The callback gives blue, green and red in that order, matching the bytes in memory.
            // The casts keep only the low eight bits, so callers stay within 0 to 255.
            const std::array<int, 3> p = bgr(x, y);
            row[4 * x] = std::uint8_t(p[0]);
            row[4 * x + 1] = std::uint8_t(p[1]);
            row[4 * x + 2] = std::uint8_t(p[2]);
            row[4 * x + 3] = 0xFF;
        }
    }
    return target.image;
}

// Coordinates are those of the stored grid, with no regard to orientation and no bounds check. The
// pointer is valid only while the image's pixels are alive.
const std::uint8_t* pixelAt(const UIImage& image, int x, int y) {
    return image.CGImage()->row(y) + 4 * x;
}

// The reverse of codedImage: puts the first three bytes back together lowest first and leaves out
// the fourth, so the result can be compared directly with code(x, y).
std::uint32_t colourAt(const UIImage& image, int x, int y) {
    const std::uint8_t* p = pixelAt(image, x, y);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

// Where the upright picture's pixel (u, v) is stored, for a stored picture of w x h: the
// orientation's meaning, written out here on its own so the operations are checked against
// it rather than against the platform's code.
std::array<int, 2> storedPosition(UIImageOrientation o, int w, int h, int u, int v) {
    // For sideways orientations u runs over the stored height and v over the stored width. With a
    // stored 8 x 6 picture turned right, upright (0, 0) comes from stored (0, 5) and upright (5,
    // 0) from stored (0, 0).
    switch (o) {
        case UIImageOrientationUp:
            return {u, v};
        case UIImageOrientationDown:
            return {w - 1 - u, h - 1 - v};
        case UIImageOrientationLeft:
            return {w - 1 - v, u};
        case UIImageOrientationRight:
            return {v, h - 1 - u};
        case UIImageOrientationUpMirrored:
            return {w - 1 - u, v};
        case UIImageOrientationDownMirrored:
            return {u, h - 1 - v};
        case UIImageOrientationLeftMirrored:
            return {v, u};
        case UIImageOrientationRightMirrored:
            return {w - 1 - v, h - 1 - u};
    }
    // Reached only with a value outside the enumeration. Having no default case lets the compiler
    // warn when an orientation is left out.
    return {u, v};
}

// Both sizes are given as for an upright portrait picture, width first. A crop of a picture that
// is not sideways uses them with the sides swapped.
std::shared_ptr<AspectRatio> recordWith(CGSize fullsize2MP, CGSize fullsize3MP) {
    auto record = AspectRatio::create();
    record->setFullsize2MP(fullsize2MP);
    record->setFullsize3MP(fullsize3MP);
    return record;
}

// ---------------------------------------------------------------------------------------------
// supersize, unsupersize

TEST(Supersize, AsksForEachSideTimesTheRootOfTwoInDoublePrecision) {
    struct Case {
        CGSize (*arithmetic)(CGSize);
        CGSize in;
        CGSize out;
    };
    // Going up and back down does not always return the exact start: 2048 x 1536 comes back with a
    // height of 1535.9998779296875, while 1600 x 1200 comes back whole.
    const Case cases[] = {
        {supersizedSize, {1600, 1200}, {2262.74169921875f, 1697.0562744140625f}},
        {supersizedSize, {2048, 1536}, {2896.309326171875f, 2172.23193359375f}},
        {unsupersizedSize, {2048, 1536}, {1448.1546630859375f, 1086.115966796875f}},
        {unsupersizedSize, {2262.74169921875f, 1697.0562744140625f}, {1600, 1200}},
        {unsupersizedSize, {2896.309326171875f, 2172.23193359375f}, {2048, 1535.9998779296875f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.width << " x " << c.in.height);
        const CGSize out = c.arithmetic(c.in);
        // Compared exactly, not within a tolerance, because the point is to tell double arithmetic
        // from float arithmetic, and the two differ only in the last digits.
        EXPECT_EQ(out.width, c.out.width);
        EXPECT_EQ(out.height, c.out.height);
    }
    // In floats the reduced height would come out 1086.1160888671875.
    EXPECT_NE(unsupersizedSize({2048, 1536}).height, 1536.0f / 1.41421356f);
    EXPECT_EQ(kSupersizeQuality, 0.9f);
}

TEST(Supersize, ResultIsTheUprightPictureAtTheScaledSize) {
    // Stored 8 x 6, red on the left half, blue on the right; turned right it displays 6 x 8
    // with red on top.
    auto stored = filledImage(8, 6, [](int x, int) {
        return x < 4 ? std::array<int, 3>{0, 0, 255} : std::array<int, 3>{255, 0, 0};
    });
    auto image = UIImage::imageWithCGImage(stored, 1, UIImageOrientationRight);
    struct Case {
        std::shared_ptr<UIImage> (*operation)(const UIImage&);
        int width, height;
    };
    // 6·√2 = 8.49 -> 8, 8·√2 = 11.31 -> 11; 6/√2 = 4.24 -> 4, 8/√2 = 5.66 -> 6.
    const Case cases[] = {{supersize, 8, 11}, {unsupersize, 4, 6}};
    for (const auto& c : cases) {
        auto result = c.operation(*image);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->imageOrientation(), UIImageOrientationUp);
        // ASSERT, because the expected sizes are used below to address pixels.
        ASSERT_EQ(result->CGImage()->width(), c.width);
        ASSERT_EQ(result->CGImage()->height(), c.height);
        // Takes the middle column of the first and last rows, far from the colour border. The
        // limits of 200 and 50 leave room for the resampling to blend a little. Byte 0 is blue and
        // byte 2 is red, so the top must be red and the bottom blue.
        const std::uint8_t* top = pixelAt(*result, c.width / 2, 0);
        const std::uint8_t* bottom = pixelAt(*result, c.width / 2, c.height - 1);
        EXPECT_GT(top[2], 200);
        EXPECT_LT(top[0], 50);
        EXPECT_GT(bottom[0], 200);
        EXPECT_LT(bottom[2], 50);
    }
    // The picture passed in must keep both its orientation and its very own pixel object.
    EXPECT_EQ(image->imageOrientation(), UIImageOrientationRight);
    EXPECT_EQ(image->CGImage(), stored);
}

// ---------------------------------------------------------------------------------------------
// cropToRect

TEST(CropToRect, WidensToWholePixelsAndClipsToThePicture) {
    auto image = UIImage::imageWithCGImage(codedImage(100, 100));
    struct Case {
        CGRect rect;
        int x, y, width, height;  // width 0: nil
    };
    // The rectangle from 10.5 to 30.5 widens to 10 up to 31, which is 21 pixels. The one starting
    // at (-5, -3) loses what lies outside and keeps 5 x 7. Rectangles that are empty or lie wholly
    // outside give nil, including the one that ends at x = -10.
    const Case cases[] = {
        {{{10.5f, 10.5f}, {20, 20}}, 10, 10, 21, 21}, {{{90, 90}, {20, 20}}, 90, 90, 10, 10},
        {{{-5, -3}, {10, 10}}, 0, 0, 5, 7},           {{{0, 0}, {100, 100}}, 0, 0, 100, 100},
        {{{200, 200}, {10, 10}}, 0, 0, 0, 0},         {{{10, 10}, {0, 0}}, 0, 0, 0, 0},
        {{{-20, 0}, {10, 10}}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.origin.x << ", " << c.rect.origin.y << ", "
                                        << c.rect.size.width << ", " << c.rect.size.height);
        auto result = cropToRect(*image, c.rect);
        if (c.width == 0) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        ASSERT_EQ(result->CGImage()->width(), c.width);
        ASSERT_EQ(result->CGImage()->height(), c.height);
        // Each pixel must carry the code of its place in the source, offset by the corner of the
        // clipped rectangle, which shows that nothing was resampled.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(colourAt(*result, x, y), code(c.x + x, c.y + y)) << x << ", " << y;
    }
}

TEST(CropToRect, CutsTheStoredGridAndGivesOrientationUp) {
    // A camera picture held upright: orientation right, displayed 1200 x 1600, stored 1600 x 1200.
    auto image = UIImage::imageWithCGImage(codedImage(1600, 1200), 1, UIImageOrientationRight);
    ASSERT_EQ(image->size(), CGSizeMake(1200, 1600));
    // The rectangle is 1600 wide although the picture displays only 1200 wide. It fits because it
    // is measured on the stored grid.
    auto result = cropToRect(*image, CGRectMake(0, 0, 1600, 600));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(result->size(), CGSizeMake(1600, 600));
    // Samples every seventh row and every thirteenth column. The row step stops at 595, so the far
    // corner is checked separately.
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 1600; x += 13) ASSERT_EQ(colourAt(*result, x, y), code(x, y));
    EXPECT_EQ(colourAt(*result, 1599, 599), code(1599, 599));
}

// ---------------------------------------------------------------------------------------------
// cropToAspectRatio

// Checks every pixel of a crop: result (u, v) shows upright (u + dx, v + dy), or is transparent
// where that lies outside the W x H upright picture.
void expectCrop(const UIImage& result, int storedWidth, int storedHeight, UIImageOrientation o,
                int canvasWidth, int canvasHeight, int dx, int dy) {
    // A failed ASSERT leaves only this function, and the calling test goes on with its next case.
    // The size checks come first because the loops below address pixels by the expected size.
    ASSERT_EQ(result.imageOrientation(), UIImageOrientationUp);
    ASSERT_EQ(result.CGImage()->width(), canvasWidth);
    ASSERT_EQ(result.CGImage()->height(), canvasHeight);
    const bool sideways = o == UIImageOrientationLeft || o == UIImageOrientationRight ||
                          o == UIImageOrientationLeftMirrored ||
                          o == UIImageOrientationRightMirrored;
    // The upright size: a sideways orientation swaps the stored sides.
    const int W = sideways ? storedHeight : storedWidth;
    const int H = sideways ? storedWidth : storedHeight;
    for (int v = 0; v < canvasHeight; ++v) {
        for (int u = 0; u < canvasWidth; ++u) {
            const int x = u + dx, y = v + dy;
            const std::uint8_t* p = pixelAt(result, u, v);
            // Where the canvas reaches beyond the picture only the alpha is checked, and the pixel
            // is skipped, since no source pixel belongs to it.
            if (x < 0 || y < 0 || x >= W || y >= H) {
                ASSERT_EQ(p[3], 0) << "(" << u << ", " << v << ") should be transparent";
                continue;
            }
            ASSERT_EQ(p[3], 0xFF) << "(" << u << ", " << v << ")";
            auto [sx, sy] = storedPosition(o, storedWidth, storedHeight, x, y);
            ASSERT_EQ(colourAt(result, u, v), code(sx, sy))
                << "(" << u << ", " << v << ") should show upright (" << x << ", " << y << ")";
        }
    }
}

// canvasWidth and canvasHeight are the expected result size. dx and dy give the upright position
// of the canvas's top left corner, and they are negative when the canvas is larger than the
// picture.
struct CropCase {
    const char* name;
    int storedWidth, storedHeight;
    UIImageOrientation orientation;
    CGSize fullsize2MP, fullsize3MP;
    int canvasWidth, canvasHeight, dx, dy;
};

TEST(CropToAspectRatio, KeepsTheMiddleOfTheUprightPicture) {
    // Stands in the size that a case must not use. If the wrong one were chosen, the canvas would
    // come out 1 x 1 and the size check would fail.
    const CGSize unused{1, 1};
    // clang-format off
    const CropCase cases[] = {
        // Camera sizes with the catalogue's 2 MP "16:9 Widescreen HD" (900 x 1600).
        {"2MP up, 16:9", 1600, 1200, UIImageOrientationUp, {900, 1600}, unused, 1600, 900, 0, 150},
        {"2MP down, 16:9", 1600, 1200, UIImageOrientationDown, {900, 1600}, unused, 1600, 900, 0, 150},
        {"2MP right, 16:9", 1600, 1200, UIImageOrientationRight, {900, 1600}, unused, 900, 1600, 150, 0},
        {"2MP left, 16:9", 1600, 1200, UIImageOrientationLeft, {900, 1600}, unused, 900, 1600, 150, 0},
        {"2MP up, square", 1600, 1200, UIImageOrientationUp, {1200, 1200}, unused, 1200, 1200, 200, 0},
        {"2MP down, square", 1600, 1200, UIImageOrientationDown, {1200, 1200}, unused, 1200, 1200, 200, 0},
        {"2MP up, 4:3 is the whole picture", 1600, 1200, UIImageOrientationUp, {1200, 1600}, unused, 1600, 1200, 0, 0},
        {"2MP right, 4:3 is the whole picture", 1600, 1200, UIImageOrientationRight, {1200, 1600}, unused, 1200, 1600, 0, 0},
        // 3 MP "10:1 Thin Strip*": 665 rows cut at the top, 666 at the bottom.
        {"3MP up, thin strip", 2048, 1536, UIImageOrientationUp, unused, {205, 2048}, 2048, 205, 0, 665},
        // Neither side 1200: the 3 MP size, whatever the picture's size.
        {"other size left, 4:3", 2263, 1697, UIImageOrientationLeft, unused, {1536, 2048}, 1536, 2048, 80, 107},
        // Other sizes up and down are centred both ways, like left and right ones.
        {"other size up, 4:3", 2263, 1697, UIImageOrientationUp, unused, {1536, 2048}, 2048, 1536, 107, 80},
        {"other size down, 4:3", 2263, 1697, UIImageOrientationDown, unused, {1536, 2048}, 2048, 1536, 107, 80},
        {"smaller than the canvas, up", 640, 480, UIImageOrientationUp, unused, {1536, 2048}, 2048, 1536, -704, -528},
        // Small synthetic pictures: odd differences truncate toward zero on both signs.
        {"small up", 13, 9, UIImageOrientationUp, unused, {4, 6}, 6, 4, 3, 2},
        {"small down", 13, 9, UIImageOrientationDown, unused, {4, 6}, 6, 4, 3, 2},
        {"small left", 13, 9, UIImageOrientationLeft, unused, {4, 6}, 4, 6, 2, 3},
        {"small right", 13, 9, UIImageOrientationRight, unused, {4, 6}, 4, 6, 2, 3},
        {"small right, canvas larger", 5, 3, UIImageOrientationRight, unused, {6, 8}, 6, 8, -1, -1},
        {"small down, canvas larger", 5, 3, UIImageOrientationDown, unused, {6, 8}, 8, 6, -1, -1},
        // Mirrored pictures: un-mirrored, then the middle, on the canvas of their turn.
        {"up mirrored", 13, 9, UIImageOrientationUpMirrored, unused, {4, 6}, 6, 4, 3, 2},
        {"down mirrored", 13, 9, UIImageOrientationDownMirrored, unused, {4, 6}, 6, 4, 3, 2},
        {"left mirrored", 13, 9, UIImageOrientationLeftMirrored, unused, {4, 6}, 4, 6, 2, 3},
        {"right mirrored", 13, 9, UIImageOrientationRightMirrored, unused, {4, 6}, 4, 6, 2, 3},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Names the row in each failure message, since all rows share the same checks.
        SCOPED_TRACE(c.name);
        auto image =
            UIImage::imageWithCGImage(codedImage(c.storedWidth, c.storedHeight), 1, c.orientation);
        auto record = recordWith(c.fullsize2MP, c.fullsize3MP);
        auto result = cropToAspectRatio(*image, record.get());
        ASSERT_TRUE(result);
        // In the first row a side of 1200 selects the 2 MP size 900 x 1600. The picture is not
        // sideways, so the canvas is 1600 x 900, and dy is (1200 - 900) / 2 = 150. For an upright
        // 3 x 5 picture on a 6 x 8 canvas, both differences are -3, and integer division gives -1.
        expectCrop(*result, c.storedWidth, c.storedHeight, c.orientation, c.canvasWidth,
                   c.canvasHeight, c.dx, c.dy);
    }
}

// Every record of the catalogue on both camera sizes in all four turns: the canvas is the
// record's size and the result is the exact middle of the upright picture.
TEST(CropToAspectRatio, CatalogueRecordsOnCameraPictures) {
    const auto& records = AspectRatioFactory::sharedInstance()->aspectRatios();
    const std::array<int, 2> cameras[] = {{1600, 1200}, {2048, 1536}};
    const UIImageOrientation turns[] = {UIImageOrientationUp, UIImageOrientationDown,
                                        UIImageOrientationLeft, UIImageOrientationRight};
    for (auto [w, h] : cameras) {
        // The pixels are made once for each camera size; the four turns only wrap them with
        // another orientation.
        auto stored = codedImage(w, h);
        for (auto o : turns) {
            auto image = UIImage::imageWithCGImage(stored, 1, o);
            const bool sideways = o == UIImageOrientationLeft || o == UIImageOrientationRight;
            const int W = sideways ? h : w, H = sideways ? w : h;
            for (const auto& record : records) {
                SCOPED_TRACE(testing::Message()
                             << w << " x " << h << " orientation " << o << " " << record->name());
                // Follows the crop's own rule: the 1600 x 1200 picture has a side of 1200 and uses
                // the 2 MP size, while 2048 x 1536 uses the 3 MP size.
                const CGSize T = w == 1600 ? record->fullsize2MP() : record->fullsize3MP();
                // The record is used as it stands for sideways pictures and with its sides swapped
                // otherwise, so 900 x 1600 becomes a canvas of 1600 x 900 on an unturned picture.
                const int CW = int(sideways ? T.width : T.height);
                const int CH = int(sideways ? T.height : T.width);
                auto result = cropToAspectRatio(*image, record.get());
                ASSERT_TRUE(result);
                ASSERT_EQ(result->CGImage()->width(), CW);
                ASSERT_EQ(result->CGImage()->height(), CH);
                // The cut is split between opposite edges, the left or top edge losing the
                // smaller half.
                const int dx = (W - CW) / 2, dy = (H - CH) / 2;
                // The crop only shifts pixels, so a few probes settle it: the four corners show a
                // wrong offset or an edge outside the picture, and the fifth point tests the
                // inside.
                const std::array<int, 2> probes[] = {
                    {0, 0}, {CW - 1, 0}, {0, CH - 1}, {CW - 1, CH - 1}, {CW / 2, CH / 3}};
                for (auto [u, v] : probes) {
                    auto [sx, sy] = storedPosition(o, w, h, u + dx, v + dy);
                    ASSERT_EQ(pixelAt(*result, u, v)[3], 0xFF);
                    ASSERT_EQ(colourAt(*result, u, v), code(sx, sy)) << u << ", " << v;
                }
            }
        }
    }
}

TEST(CropToAspectRatio, NoRecordOrAnEmptySizeGivesNil) {
    auto image = UIImage::imageWithCGImage(codedImage(16, 12));
    EXPECT_FALSE(cropToAspectRatio(*image, nullptr));
    auto blank = AspectRatio::create();
    EXPECT_FALSE(cropToAspectRatio(*image, blank.get()));
    // A zero or negative side gives nil, and so does a side of 0.5, which holds no whole pixel.
    // Both sizes of the record are set alike, so it does not matter which one is chosen.
    const CGSize empties[] = {{0, 10}, {10, 0}, {-4, 6}, {0.5f, 8}};
    for (auto size : empties) {
        auto record = recordWith(size, size);
        EXPECT_FALSE(cropToAspectRatio(*image, record.get())) << size.width << " x " << size.height;
    }
    // The 2 MP size is only used when a side is exactly 1200.
    auto twoOnly = recordWith({4, 4}, {0, 0});
    // The picture is 16 x 12, so the empty 3 MP size applies, and the usable 2 MP size must not
    // step in for it.
    EXPECT_FALSE(cropToAspectRatio(*image, twoOnly.get()));
}

// Opens a canvas of its own, then runs one crop that succeeds and one that returns early with nil.
// Either would change the current context if it left a canvas pushed or popped one too many.
TEST(CropToAspectRatio, LeavesTheCanvasStackAsItFoundIt) {
    auto image = UIImage::imageWithCGImage(codedImage(16, 12));
    auto record = recordWith({4, 6}, {4, 6});
    UIGraphicsBeginImageContext(CGSizeMake(3, 3));
    CGContextRef outer = UIGraphicsGetCurrentContext();
    ASSERT_TRUE(outer);
    ASSERT_TRUE(cropToAspectRatio(*image, record.get()));
    EXPECT_FALSE(cropToAspectRatio(*image, nullptr));
    EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
    // Ends the canvas opened by this test, so the stack is also clean for the tests that follow.
    UIGraphicsEndImageContext();
}

// ---------------------------------------------------------------------------------------------
// convertToGreyscale

// Pixels of the result: X, then blue, green and red all the grey level.
int greyAt(const UIImage& image, int x, int y) {
    // The three colour bytes must agree, which is why returning any one of them is enough.
    const std::uint8_t* p = pixelAt(image, x, y);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    return p[1];
}

TEST(ConvertToGreyscale, GreyIsTheGreenComponent) {
    struct Case {
        std::array<int, 3> rgb;
        int grey;
    };
    // Pure red and pure blue give 0, and (200, 100, 50) gives exactly 100, so red and blue have no
    // weight at all. A weighted brightness would fail these rows.
    const Case cases[] = {
        {{200, 100, 50}, 100}, {{255, 0, 0}, 0},       {{0, 0, 255}, 0},
        {{0, 255, 0}, 255},    {{255, 255, 255}, 255}, {{17, 3, 250}, 3},
    };
    // Each case fills one column, so the picture is as wide as the table is long.
    const int n = int(std::size(cases));
    auto stored = filledImage(n, 2, [&](int x, int) {
        const auto& rgb = cases[x].rgb;
        // Turns the table's red, green, blue into the blue, green, red order that filledImage
        // expects.
        return std::array<int, 3>{rgb[2], rgb[1], rgb[0]};
    });
    auto image = UIImage::imageWithCGImage(stored);
    auto result = convertToGreyscale(*image, nullptr);
    ASSERT_TRUE(result);
    EXPECT_NE(result.get(), image.get());
    EXPECT_EQ(result->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(result->size(), CGSizeMake(float(n), 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < n; ++x) EXPECT_EQ(greyAt(*result, x, y), cases[x].grey) << x;
    // The receiver is untouched.
    EXPECT_EQ(image->CGImage(), stored);
    // The pointer comparison above would miss a change made in place, so the green byte of the
    // first stored pixel is read as well.
    EXPECT_EQ(stored->row(0)[1], 100);
}

TEST(ConvertToGreyscale, SidewaysAndMirroredPicturesComeOutAsTheyDisplay) {
    // Green carries each stored pixel's index, so the grey result shows where it came from.
    constexpr int w = 7, h = 5;
    // The index runs from 0 to 34 in a 7 x 5 picture, so it fits in a byte and is different for
    // each pixel. Blue and red are constant and would give the wrong answer if they were used.
    auto stored = filledImage(w, h, [](int x, int y) {
        return std::array<int, 3>{9, y * w + x, 30};
    });
    // Counting through the orientations as integers relies on their values following one another
    // without gaps.
    for (int o = UIImageOrientationUp; o <= UIImageOrientationRightMirrored; ++o) {
        SCOPED_TRACE(testing::Message() << "orientation " << o);
        const auto orientation = static_cast<UIImageOrientation>(o);
        auto image = UIImage::imageWithCGImage(stored, 1, orientation);
        auto result = convertToGreyscale(*image, nullptr);
        ASSERT_TRUE(result);
        const CGSize size = image->size();
        // For sideways orientations the result must be 5 x 7, and the loops below take their
        // limits from this displayed size.
        ASSERT_EQ(result->size(), size);
        for (int v = 0; v < int(size.height); ++v)
            for (int u = 0; u < int(size.width); ++u) {
                auto [sx, sy] = storedPosition(orientation, w, h, u, v);
                // The grey level is the index of the stored pixel, so equality proves that this
                // upright position was filled from the right source.
                ASSERT_EQ(greyAt(*result, u, v), sy * w + sx) << u << ", " << v;
            }
    }
}

// Points the process-wide resource folder at a private one, so a test decides whether a watermark
// exists. The earlier folder is remembered and restored; otherwise later tests would look for
// their pictures in a deleted folder.
class GreyscaleWatermark : public testing::Test {
protected:
    void SetUp() override {
        m_previous = UIImage::resourcesDirectory();
        // The process id keeps test processes running at the same time out of each other's folder.
        m_folder =
            std::filesystem::temp_directory_path() / ("snapora-grey-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        UIImage::setResourcesDirectory(m_folder.string());
    }
    void TearDown() override {
        UIImage::setResourcesDirectory(m_previous);
        std::filesystem::remove_all(m_folder);
    }
    // Writes a picture of one flat green level as a real PNG, so the conversion finds it by file
    // name and decodes it. Only green matters, as the mark is greyed like the photo.
    void writeWatermark(int width, int height, int green) {
        auto mark = filledImage(width, height, [&](int, int) {
            return std::array<int, 3>{0, green, 0};
        });
        auto png = platform::encodePNG(mark);
        ASSERT_FALSE(png.isError());
        ASSERT_FALSE(
            platform::writeFileAtomically((m_folder / "watermark.png").string(), png.value())
                .isError());
    }

    std::string m_previous;
    std::filesystem::path m_folder;
};

TEST_F(GreyscaleWatermark, StampedFiftyPixelsInAndItsHeightPlusFiftyUp) {
    writeWatermark(100, 40, 250);
    auto image = UIImage::imageWithCGImage(filledImage(1000, 800, [](int, int) {
        return std::array<int, 3>{10, 100, 200};
    }));
    auto result = convertToGreyscale(*image);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), CGSizeMake(1000, 800));
    const std::uint8_t* base = result->CGImage()->data();
    const std::size_t stride = result->CGImage()->bytesPerRow();
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1000; ++x) {
            // The mark is 100 x 40 and starts at x = 50, so it covers columns 50 to 149. Its top
            // row is 800 - 2 * 40 - 50 = 670 and its last is 709, which leaves 90 rows below it,
            // its own height plus fifty.
            const bool stamped = x >= 50 && x <= 149 && y >= 670 && y <= 709;
            // Reads a single byte straight from the buffer for each of the 800,000 pixels, without
            // the three-way comparison that greyAt makes.
            ASSERT_EQ(base[stride * y + 4 * x + 2], stamped ? 250 : 100) << x << ", " << y;
        }
}

TEST_F(GreyscaleWatermark, MissingWatermarkGivesThePlainGreyPicture) {
    auto image = UIImage::imageWithCGImage(filledImage(300, 200, [](int x, int y) {
        return std::array<int, 3>{1, (x + y) % 256, 2};
    }));
    // Called without a second argument, so the default watermark is looked up in the resource
    // folder, which is empty in this test.
    auto result = convertToGreyscale(*image);
    ASSERT_TRUE(result);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) ASSERT_EQ(greyAt(*result, x, y), (x + y) % 256);
}

// snapora-image greys a photo row by row as it decodes; each row must be the row
// convertToGreyscale makes, mark and all, including a mark cut off by the picture's edges.
TEST(ConvertToGreyscale, RowByRowGreyIsTheSame) {
    auto markPixels = CGImage::allocate(90, 30, CGPixelFormat::BGRAPremultiplied);
    ASSERT_TRUE(markPixels.image);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 90; ++x) {
            std::uint8_t* p = markPixels.pixels + markPixels.image->bytesPerRow() * y + 4 * x;
            // Gives the mark many alpha levels, so blending is tested and not just copying. The
            // colours are fractions of the alpha and never exceed it, as premultiplied pixels
            // require.
            const int a = (x * 37 + y * 11) % 256;
            p[0] = std::uint8_t(a / 3);
            p[1] = std::uint8_t(a * (x % 7) / 7);
            p[2] = std::uint8_t(a / 2);
            p[3] = std::uint8_t(a);
        }
    auto mark = UIImage::imageWithCGImage(markPixels.image);
    // The top of the mark is at h - 110. At 400 x 300 the mark fits whole. At 120 x 100 it starts
    // at row -10 and also runs past the right edge. At 60 x 80 it starts at row -30, so all thirty
    // of its rows lie above the picture.
    const std::array<int, 2> sizes[] = {{400, 300}, {120, 100}, {60, 80}};
    for (auto [w, h] : sizes) {
        auto photo = filledImage(w, h, [](int x, int y) {
            return std::array<int, 3>{x % 256, (x * 3 + y * 5) % 256, y % 256};
        });
        auto whole = convertToGreyscale(*UIImage::imageWithCGImage(photo), mark.get());
        ASSERT_TRUE(whole);
        // Uses the same placement as the whole-picture conversion: 50 in from the left, and twice
        // the mark's height plus 50 up from the bottom. The stamp takes a raw pointer, so
        // markPixels has to outlive it.
        const platform::RowStamp stamp{markPixels.image.get(), 50, h - 2 * 30 - 50};
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(w));
        for (int y = 0; y < h; ++y) {
            // Copies the pixels into a buffer of exactly 4 * w bytes, so greyRow works on one row
            // by itself and the photo stays unchanged.
            std::copy(photo->row(y), photo->row(y) + 4 * w, row.begin());
            platform::greyRow(row.data(), w, y, stamp, grey.data());
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(grey[std::size_t(x)], greyAt(*whole, x, y)) << w << ": " << x << ", " << y;
        }
    }
}

TEST(ConvertToGreyscale, TransparentAreasComeOutBlack) {
    auto target = CGImage::allocate(3, 1, CGPixelFormat::BGRAPremultiplied);
    ASSERT_TRUE(target.image);
    // The colours are premultiplied. The second pixel is full green at half alpha, stored as 128,
    // and must stay 128 as it would over black; dividing by the alpha would give 255.
    const std::uint8_t pixels[12] = {0, 0, 0, 0, 0, 128, 0, 128, 0, 255, 0, 255};
    std::copy(std::begin(pixels), std::end(pixels), target.pixels);
    auto result = convertToGreyscale(*UIImage::imageWithCGImage(target.image), nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(greyAt(*result, 0, 0), 0);
    EXPECT_EQ(greyAt(*result, 1, 0), 128);
    EXPECT_EQ(greyAt(*result, 2, 0), 255);
}

TEST(ConvertToGreyscale, PictureOverThePixelLimitGivesNil) {
    // 20000 x 20000 points from a 2 x 2 picture at scale 0.0001 would need 1.6 GB of working
    // bitmaps: refused rather than attempted.
    auto image = UIImage::imageWithCGImage(codedImage(2, 2), 0.0001f, UIImageOrientationUp);
    EXPECT_FALSE(convertToGreyscale(*image, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Memory shortage

// Runs body in a child process whose address space may grow by at most `headroom` bytes, and
// gives its exit status (128 + signal when it crashed).
template <typename F>
int withLittleMemory(std::size_t headroom, F body) {
    // The limit cannot be lifted again once the hard limit is lowered, so it is applied in a
    // forked child and the test process keeps its memory. A failed EXPECT in the child would not
    // reach the parent, so the body reports through its exit status.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The first number in statm is the size of the address space in pages. It is read in the
        // child just before the cap, so it already includes everything inherited from the parent.
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + headroom;
        // Sets the soft and the hard limit alike. The child then leaves through _exit, which skips
        // exit handlers and static destructors that belong to the parent.
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_AS, &r);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A crash cannot pass for success: a child killed by signal 11, for example, gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ImageOperations, NoMemoryForAWorkingBufferGivesNil) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator and shadow memory cannot work in a capped address space:
    // it aborts the child instead of letting an allocation fail.
    GTEST_SKIP() << "needs a capped address space, which AddressSanitizer cannot run in";
#endif
    // Tiny stored pictures asking for working bitmaps of hundreds of megabytes (under the pixel
    // limit), far beyond what the child may take even if freed memory is lying around.
    auto stored = codedImage(4, 3);
    // The displayed size is the stored size divided by the scale, 4 / 0.0005 = 8000. At four bytes
    // a pixel, 8000 x 6000 needs 192 MB.
    auto huge = UIImage::imageWithCGImage(stored, 0.0005f, UIImageOrientationUp);  // 8000 x 6000
    auto sideways = UIImage::imageWithCGImage(stored, 0.0005f, UIImageOrientationRight);
    auto mirrored = UIImage::imageWithCGImage(stored, 1, UIImageOrientationUpMirrored);
    // The picture has no side of 1200, but both sizes are set alike anyway. A canvas of 9000 x
    // 7000 pixels takes 252 MB at four bytes a pixel.
    auto record = recordWith({7000, 9000}, {7000, 9000});
    auto expectNil = [](auto operation) {
        // The child may grow by 16 MiB. Status 0 means the operation returned nil, 1 means it
        // returned a picture, and a crash gives 128 or more, so only a proper refusal passes.
        EXPECT_EQ(withLittleMemory(16 << 20, [&] { return operation() ? 1 : 0; }), 0);
    };
    expectNil([&] { return convertToGreyscale(*huge, nullptr); });
    expectNil([&] { return convertToGreyscale(*sideways, nullptr); });
    // The temporary picture lives until the whole expression ends, which covers the crop that
    // borrows it.
    expectNil([&] { return cropToAspectRatio(*UIImage::imageWithCGImage(stored), record.get()); });
    expectNil([&] { return cropToAspectRatio(*mirrored, record.get()); });
    expectNil([&] { return supersize(*huge); });
    // With room enough the same kind of call succeeds: the refusals were for want of memory.
    auto large = UIImage::imageWithCGImage(stored, 0.002f, UIImageOrientationRight);  // 1500 x 2000
    // The meaning of the status is reversed here, with 0 for a picture. At four bytes a pixel 1500
    // x 2000 takes 12 MB, far below the 1 GiB allowed.
    EXPECT_EQ(withLittleMemory(std::size_t(1) << 30,
                               [&] { return convertToGreyscale(*large, nullptr) ? 0 : 1; }),
              0);
}

}  // namespace
