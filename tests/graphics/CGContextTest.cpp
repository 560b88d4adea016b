/*
 * Draws pictures and rectangles through transforms and compares the resulting pixels with worked
 * values. Targets are either caller-owned bytes, wrapped by bitmapContext, or the canvas that
 * UIGraphicsBeginImageContext makes current. Most pictures carry their own coordinates as colours,
 * so a shifted, mirrored or turned draw shows up as a wrong pixel. Bitmap contexts count y from
 * the bottom, while pixel() counts rows from the top, so many expectations turn y over. The
 * current canvas is state shared between tests, so each begin needs its end, and the image must be
 * taken in between.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <vector>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "PixelTestSupport.h"

namespace {

// A float cannot hold pi exactly, so kPi / 2 is only nearly a quarter turn.
constexpr CGFloat kPi = std::numbers::pi_v<float>;
// Little-endian order puts a word's lowest byte first in memory. Skip-last therefore gives the
// bytes X, B, G, R, and the two layouts below give B, G, R followed by the skipped or alpha byte.
constexpr std::uint32_t kXBGR = kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipLast;
constexpr std::uint32_t kBGRX = kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst;
constexpr std::uint32_t kBGRA = kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst;


// Opaque, and each pixel tells where it came from: blue = x, green = y.
std::uint32_t code(int x, int y) {
    // code(2, 1) is 0xFF700102. Nothing is masked, so x and y must stay within 0 to 255: x = 256
    // would spill into green. The fixed red 0x70 is larger than the coordinates drawn here, so
    // swapped channels are noticed.
    return 0xFF000000u | 0x00700000u | (static_cast<std::uint32_t>(y) << 8) |
           static_cast<std::uint32_t>(x);
}

// Reads the current canvas, so call it before UIGraphicsEndImageContext. The image it returns
// stays usable after the canvas has ended. With no image to take, the result is null.
CGImageRef canvasImage() {
    const auto image = UIGraphicsGetImageFromCurrentImageContext();
    return image ? image->CGImage() : nullptr;
}

// Keeps the pixel memory together with the context that draws into it. Members are destroyed in
// reverse order, so the context goes before the bytes it points at. Resizing bytes could move them
// away from under the context.
struct Memory {
    std::vector<std::uint8_t> bytes;
    CGContextRef context;
};

// Makes a context over tightly packed rows of width * 4 bytes. The fill goes into every byte: 0
// starts black, or transparent where alpha is stored, and 0xFF starts as opaque white.
Memory bitmapContext(int width, int height, std::uint32_t info, std::uint8_t fill = 0) {
    Memory m;
    m.bytes.assign(static_cast<std::size_t>(width) * height * 4, fill);
    m.context = CGBitmapContextCreate(m.bytes.data(), width, height, 8, width * 4,
                                      CGColorSpaceCreateDeviceRGB(), info);
    // Returning must not copy the vector, since the context holds the address of its buffer. A
    // move keeps that buffer.
    return m;
}

TEST(CGBitmapContext, XBGRLayoutHoldsRedInTheLastByte) {
    // R 200, G 100, B 50 as a stored BGRX word.
    const auto photo = makeImage(3, 2, [](int, int) { return 0xFFC86432u; });
    auto m = bitmapContext(3, 2, kXBGR);
    ASSERT_TRUE(m.context);
    CGContextDrawImage(m.context, CGRectMake(0, 0, 3, 2), photo);
    // Byte 0 of each pixel is the skipped one and is left unchecked; blue, green and red follow at
    // 1, 2 and 3.
    for (std::size_t i = 0; i < m.bytes.size(); i += 4) {
        EXPECT_EQ(m.bytes[i + 1], 50) << i;
        EXPECT_EQ(m.bytes[i + 2], 100) << i;
        EXPECT_EQ(m.bytes[i + 3], 200) << i;
    }
    // The image comes back as BGRX although the context stores XBGR, so the bytes are reordered on
    // the way out and pixel() sees the same word that went in.
    const auto copy = CGBitmapContextCreateImage(m.context);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->format(), CGPixelFormat::BGRX);
    EXPECT_EQ(pixel(copy, 2, 1) & 0x00FFFFFFu, 0x00C86432u);
}

// No flip is needed in a bitmap context: the picture's first row lands at the top of the
// rectangle, which is also the first row in memory. The 5 x 3 size is uneven, so mirrored and
// transposed results both fail.
TEST(CGBitmapContext, PictureShowsUprightInEveryLayout) {
    const auto photo = makeImage(5, 3, code);
    for (std::uint32_t info : {kXBGR, kBGRX, kBGRA}) {
        SCOPED_TRACE(testing::Message() << std::hex << info);
        auto m = bitmapContext(5, 3, info);
        ASSERT_TRUE(m.context);
        CGContextDrawImage(m.context, CGRectMake(0, 0, 5, 3), photo);
        const auto copy = CGBitmapContextCreateImage(m.context);
        ASSERT_TRUE(copy);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(pixel(copy, x, y) & 0x00FFFFFFu, code(x, y) & 0x00FFFFFFu)
                    << x << "," << y;
    }
}

TEST(CGBitmapContext, OriginIsBottomLeft) {
    auto m = bitmapContext(4, 4, kBGRX);
    CGContextSetRGBFillColor(m.context, 1, 0, 0, 1);
    CGContextFillRect(m.context, CGRectMake(0, 0, 1, 1));
    const auto copy = CGBitmapContextCreateImage(m.context);
    // The unit square at the origin lands in the last of the four rows, which is row 3 from the
    // top.
    EXPECT_EQ(pixel(copy, 0, 3), 0xFFFF0000u);
    // The memory started as zeros, yet an untouched pixel reads with alpha 255, because BGRX is an
    // opaque format.
    EXPECT_EQ(pixel(copy, 0, 0), 0xFF000000u);
    EXPECT_EQ(pixel(copy, 1, 3), 0xFF000000u);
}

TEST(CGBitmapContext, TranslucentPictureBlendsOverWhatIsThere) {
    // Premultiplied half-transparent black over white leaves mid grey; fully transparent
    // pixels leave the white alone.
    const auto shade = makeImage(
        2, 1, [](int x, int) { return x == 0 ? 0x80000000u : 0u; },
        CGPixelFormat::BGRAPremultiplied);
    // The blend rule is result = source + destination * (255 - alpha) / 255. For alpha 0x80 = 128
    // over white that gives 0 + 255 * 127 / 255 = 127.
    for (std::uint32_t info : {kXBGR, kBGRX, kBGRA}) {
        SCOPED_TRACE(testing::Message() << std::hex << info);
        auto m = bitmapContext(2, 1, info, 0xFF);
        CGContextDrawImage(m.context, CGRectMake(0, 0, 2, 1), shade);
        const auto copy = CGBitmapContextCreateImage(m.context);
        // Shifts 0, 8 and 16 visit blue, green and red. Alpha is left out because two of the three
        // layouts do not store it. The tolerance of 1 leaves room for rounding in the blend.
        for (int s = 0; s < 24; s += 8) {
            EXPECT_NEAR(static_cast<int>((pixel(copy, 0, 0) >> s) & 0xFF), 127, 1);
            EXPECT_EQ((pixel(copy, 1, 0) >> s) & 0xFF, 255u);
        }
    }
}

TEST(CGBitmapContext, ColourAboveAlphaSaturatesInsteadOfWrapping) {
    // Not a valid premultiplied pixel: red 255 at alpha 16.
    const auto bad = makeImage(
        1, 1, [](int, int) { return 0x10FF0000u; }, CGPixelFormat::BGRAPremultiplied);
    // Over white, red comes to 255 + 255 * 239 / 255 = 494. Kept in eight bits without a clamp,
    // that would wrap to 238.
    auto m = bitmapContext(1, 1, kBGRX, 0xFF);
    CGContextDrawImage(m.context, CGRectMake(0, 0, 1, 1), bad);
    EXPECT_EQ(m.bytes[2], 255);  // red
    EXPECT_EQ(m.bytes[1], 239);  // green: white kept at 239/255
    EXPECT_EQ(m.bytes[0], 239);
}

// The buffer is the right size for a 4 x 4 context with 16-byte rows. Refused in turn are
// big-endian order, alpha that is not premultiplied, 16 bits per component, rows shorter than 4 *
// 4 bytes, and a width of zero.
TEST(CGBitmapContext, RefusesUnsupportedParameters) {
    std::vector<std::uint8_t> bytes(64);
    const auto space = CGColorSpaceCreateDeviceRGB();
    EXPECT_FALSE(CGBitmapContextCreate(bytes.data(), 4, 4, 8, 16, space,
                                       kCGBitmapByteOrder32Big | kCGImageAlphaNoneSkipLast));
    EXPECT_FALSE(CGBitmapContextCreate(bytes.data(), 4, 4, 8, 16, space, kCGImageAlphaLast));
    EXPECT_FALSE(CGBitmapContextCreate(bytes.data(), 4, 4, 16, 16, space, kXBGR));
    EXPECT_FALSE(CGBitmapContextCreate(bytes.data(), 4, 4, 8, 15, space, kXBGR));
    EXPECT_FALSE(CGBitmapContextCreate(bytes.data(), 0, 4, 8, 16, space, kXBGR));
    EXPECT_FALSE(CGBitmapContextCreateImage(nullptr));
    // Calls on a null context do nothing.
    CGContextRef none;
    CGContextSaveGState(none);
    CGContextTranslateCTM(none, 1, 1);
    CGContextDrawImage(none, CGRectMake(0, 0, 1, 1), makeImage(1, 1, code));
    CGContextFillRect(none, CGRectMake(0, 0, 1, 1));
    // A null context still answers with a usable transform, the identity.
    EXPECT_EQ(CGContextGetCTM(none), CGAffineTransformIdentity);
}

TEST(CGContext, SavedStateComesBack) {
    auto m = bitmapContext(2, 2, kBGRX);
    CGContextTranslateCTM(m.context, 3, 4);
    CGContextSaveGState(m.context);
    CGContextScaleCTM(m.context, 2, 2);
    // The scale acts before the earlier translation, so the offset stays at 3, 4 instead of
    // growing to 6, 8.
    EXPECT_EQ(CGContextGetCTM(m.context), CGAffineTransformMake(2, 0, 0, 2, 3, 4));
    CGContextRestoreGState(m.context);
    EXPECT_EQ(CGContextGetCTM(m.context), CGAffineTransformMakeTranslation(3, 4));
    CGContextRestoreGState(m.context);  // nothing saved: no change
    EXPECT_EQ(CGContextGetCTM(m.context), CGAffineTransformMakeTranslation(3, 4));
}

// A canvas from UIGraphicsBeginImageContext has y running down, unlike a bitmap context.
// CGContextDrawImage puts the picture's top row at the larger y, so without a flip canvas row 0
// shows picture row 2.
TEST(UIGraphicsImageContext, DrawnPictureIsUpsideDownUnlessFlipped) {
    const auto photo = makeImage(4, 3, code);
    for (bool flip : {false, true}) {
        UIGraphicsBeginImageContext(CGSizeMake(4, 3));
        const auto ctx = UIGraphicsGetCurrentContext();
        ASSERT_TRUE(ctx);
        if (flip) {
            // The two calls together map y to 3 - y. The rectangle from 0 to 3 maps onto itself,
            // so the picture keeps its place and only its row order changes.
            CGContextTranslateCTM(ctx, 0, 3);
            CGContextScaleCTM(ctx, 1, -1);
        }
        CGContextDrawImage(ctx, CGRectMake(0, 0, 4, 3), photo);
        const auto result = canvasImage();
        UIGraphicsEndImageContext();
        // Checked only after the canvas has ended, so a failure here does not leave it current for
        // the tests that follow.
        ASSERT_TRUE(result);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(pixel(result, x, y), code(x, flip ? y : 2 - y))
                    << flip << " " << x << "," << y;
    }
}

// The steps that turn a stored camera picture upright on a canvas of its displayed size:
// flip, then a turn by orientation, then a draw at the stored size.
TEST(UIGraphicsImageContext, QuarterTurnsAtWholeOffsetsCopyExactly) {
    const auto stored = makeImage(37, 45, code);  // larger than a copy tile in both sides
    for (auto o : {UIImageOrientationUp, UIImageOrientationDown, UIImageOrientationLeft,
                   UIImageOrientationRight, UIImageOrientationUpMirrored}) {
        SCOPED_TRACE(testing::Message() << "orientation " << o);
        const auto image = UIImage::imageWithCGImage(stored, 1, o);
        // This is the displayed size. For the left and right orientations the stored sides are
        // swapped: 37 x 45 pixels give W = 45 and H = 37.
        const CGFloat W = image->size().width, H = image->size().height;
        UIGraphicsBeginImageContext(image->size());
        const auto ctx = UIGraphicsGetCurrentContext();
        CGContextTranslateCTM(ctx, 0, H);
        CGContextScaleCTM(ctx, 1, -1);
        CGRect rect = CGRectMake(0, 0, W, H);
        // The newest call acts first, so a point is moved to (x, y - W) and then turned to (W - y,
        // x). With x up to H and y up to W, the result exactly fills the W x H canvas. Without the
        // move, the turned picture would lie at negative x.
        if (o == UIImageOrientationLeft) {
            CGContextRotateCTM(ctx, kPi / 2);
            CGContextTranslateCTM(ctx, 0, -W);
            // H x W is the stored size, 37 x 45. Drawing at W x H would stretch the picture, and
            // the pixels would no longer be plain copies.
            rect = CGRectMake(0, 0, H, W);
        } else if (o == UIImageOrientationRight) {
            CGContextRotateCTM(ctx, -kPi / 2);
            CGContextTranslateCTM(ctx, -H, 0);
            rect = CGRectMake(0, 0, H, W);
        } else if (o == UIImageOrientationDown) {
            CGContextTranslateCTM(ctx, W, H);
            CGContextRotateCTM(ctx, kPi);
        } else if (o == UIImageOrientationUpMirrored) {
            CGContextTranslateCTM(ctx, W, 0);
            CGContextScaleCTM(ctx, -1, 1);
        }
        CGContextDrawImage(ctx, rect, stored);
        const auto result = canvasImage();
        UIGraphicsEndImageContext();
        // uprightImage reaches the same picture without a canvas. The match must be exact, so the
        // tiny error in kPi may not blur the copy or shift it by a pixel.
        const auto expected = platform::uprightImage(stored, o);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->width(), expected->width());
        ASSERT_EQ(result->height(), expected->height());
        for (int y = 0; y < result->height(); ++y)
            for (int x = 0; x < result->width(); ++x)
                ASSERT_EQ(pixel(result, x, y), pixel(expected, x, y)) << x << "," << y;
    }
}

TEST(UIGraphicsImageContext, DrawsAreClippedAndTheRestStaysTransparent) {
    const auto photo = makeImage(4, 4, code);
    struct Case {
        CGFloat x, y;  // where the flipped picture's top-left lands on the 5 x 3 canvas
    };
    // The first three cases overlap the canvas in part. With x = -4 the picture ends exactly at
    // the left edge, and 7, 7 lies wholly outside; both must leave the canvas empty.
    for (Case c : {Case{-2, -1}, Case{3, 2}, Case{1, 0}, Case{-4, 0}, Case{7, 7}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // Leave an opaque canvas behind first, so that the new one likely gets used memory.
        UIGraphicsBeginImageContext(CGSizeMake(5, 3));
        CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), 1, 1, 1, 1);
        CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 5, 3));
        UIGraphicsEndImageContext();
        // The new canvas must start cleared. White left over from the first one would show
        // wherever the picture does not reach.
        UIGraphicsBeginImageContext(CGSizeMake(5, 3));
        const auto ctx = UIGraphicsGetCurrentContext();
        CGContextTranslateCTM(ctx, 0, 3);
        CGContextScaleCTM(ctx, 1, -1);
        // In flipped space the picture's top row lies at larger y: place it so that its top
        // shows at canvas row c.y.
        CGContextDrawImage(ctx, CGRectMake(c.x, 3 - c.y - 4, 4, 4), photo);
        const auto result = canvasImage();
        UIGraphicsEndImageContext();
        ASSERT_TRUE(result);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // u and v name the picture pixel expected at this canvas pixel. With c = (-2, -1),
                // canvas (0, 0) shows code(2, 1), and from x = 2 on u is 4 or more, past the
                // picture's right side.
                const int u = x - static_cast<int>(c.x), v = y - static_cast<int>(c.y);
                const bool covered = u >= 0 && u < 4 && v >= 0 && v < 4;
                EXPECT_EQ(pixel(result, x, y), covered ? code(u, v) : 0u) << x << "," << y;
            }
    }
}

TEST(UIGraphicsImageContext, NestedCanvasesRestoreTheOuterOne) {
    // Holds only if earlier tests ended each canvas they began.
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
    EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
    UIGraphicsBeginImageContext(CGSizeMake(2, 2));
    const auto outer = UIGraphicsGetCurrentContext();
    UIGraphicsBeginImageContext(CGSizeMake(3, 1));
    EXPECT_NE(UIGraphicsGetCurrentContext(), outer);
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext()->size(), CGSizeMake(3, 1));
    // A canvas that cannot be made still pairs with its end.
    UIGraphicsBeginImageContext(CGSizeMake(0, 5));
    // The failed begin hides the 3 x 1 canvas instead of leaving it current, so a caller that
    // ignores the failure does not draw into someone else's picture.
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
    // The first end matches the failed begin and the second the 3 x 1 canvas, which makes the
    // outer one current again.
    UIGraphicsEndImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
    const auto image = UIGraphicsGetImageFromCurrentImageContext();
    EXPECT_EQ(image->size(), CGSizeMake(2, 2));
    EXPECT_EQ(image->imageOrientation(), UIImageOrientationUp);
    // Nothing was drawn on the outer canvas, so it reads as transparent, not as opaque black.
    EXPECT_EQ(pixel(image->CGImage(), 1, 1), 0u);
    UIGraphicsEndImageContext();
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
    UIGraphicsEndImageContext();  // unbalanced end: nothing to pop
}

// An image taken from a canvas is a snapshot: drawing on the same canvas afterwards must not show
// through in it.
TEST(UIGraphicsImageContext, ImagesTakenEarlierDoNotChange) {
    UIGraphicsBeginImageContext(CGSizeMake(2, 2));
    const auto ctx = UIGraphicsGetCurrentContext();
    CGContextDrawImage(ctx, CGRectMake(0, 0, 2, 2), makeImage(2, 2, code));
    const auto before = canvasImage();
    // With y running down, this is the top-left pixel. Clearing sets alpha to 0 as well as the
    // colours.
    CGContextClearRect(ctx, CGRectMake(0, 0, 1, 1));
    CGContextDrawImage(ctx, CGRectMake(1, 1, 1, 1),
                       makeImage(1, 1, [](int, int) { return 0xFF123456u; }));
    const auto after = canvasImage();
    UIGraphicsEndImageContext();
    // The picture was drawn without a flip, so its rows are exchanged: canvas (0, 0) shows code(0,
    // 1).
    EXPECT_EQ(pixel(before, 0, 0), code(0, 1));
    EXPECT_EQ(pixel(before, 1, 1), code(1, 0));
    EXPECT_EQ(pixel(after, 0, 0), 0u);
    EXPECT_EQ(pixel(after, 1, 1), 0xFF123456u);
    // Neither later call touched this pixel, so the second image still carries the first draw.
    EXPECT_EQ(pixel(after, 1, 0), code(1, 1));
}

// Scaled and rotated draws go through cairo: a constant picture stays constant inside its
// rectangle, whatever the filter.
TEST(CGContextGeneralPath, ScaledConstantPictureStaysConstant) {
    const auto flat = makeImage(3, 3, [](int, int) { return 0xFF4080C0u; });
    for (auto quality : {kCGInterpolationNone, kCGInterpolationLow, kCGInterpolationHigh}) {
        for (std::uint32_t info : {kXBGR, kBGRA}) {
            SCOPED_TRACE(testing::Message() << quality << " " << std::hex << info);
            auto m = bitmapContext(16, 12, info);
            CGContextSetInterpolationQuality(m.context, quality);
            // Antialiasing is off because the rectangle ends at fractions of a pixel.
            CGContextSetShouldAntialias(m.context, false);
            // The rectangle spans x from 2 to 12.5 and, counted from the top, rows 3.75 to 11. The
            // loop looks at x 3 to 11 and rows 5 to 9, clear of the edges where a filter may mix
            // in the background.
            CGContextDrawImage(m.context, CGRectMake(2, 1, 10.5f, 7.25f), flat);
            const auto copy = CGBitmapContextCreateImage(m.context);
            // Inside: the constant; well outside: untouched.
            for (int y = 12 - 8 + 1; y < 12 - 1 - 1; ++y)
                for (int x = 3; x < 12; ++x)
                    ASSERT_EQ(pixel(copy, x, y) & 0x00FFFFFFu, 0x4080C0u) << x << "," << y;
            EXPECT_EQ(pixel(copy, 0, 0) & 0x00FFFFFFu, 0u);
            EXPECT_EQ(pixel(copy, 15, 11) & 0x00FFFFFFu, 0u);
        }
    }
}

TEST(CGContextGeneralPath, RotatedDrawLeavesCornersTransparent) {
    const auto flat = makeImage(8, 8, [](int, int) { return 0xFF808080u; });
    UIGraphicsBeginImageContext(CGSizeMake(16, 16));
    const auto ctx = UIGraphicsGetCurrentContext();
    // The origin moves to the canvas centre first, so the turn happens about that point and the
    // square from -4 to 4 is centred on it.
    CGContextTranslateCTM(ctx, 8, 8);
    CGContextRotateCTM(ctx, kPi / 4);
    CGContextDrawImage(ctx, CGRectMake(-4, -4, 8, 8), flat);
    const auto result = canvasImage();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixel(result, 8, 8), 0xFF808080u);
    // The turned square reaches about 5.7 pixels from the centre, while the corner pixels are
    // about 10.6 away.
    EXPECT_EQ(pixel(result, 0, 0), 0u);
    EXPECT_EQ(pixel(result, 15, 15), 0u);
}

TEST(CGContextGeneralPath, FillAndClearInTheXBGRLayout) {
    auto m = bitmapContext(4, 2, kXBGR);
    CGContextSetRGBFillColor(m.context, 0, 1, 0, 1);
    CGContextFillRect(m.context, CGRectMake(0, 0, 4, 2));
    // y counts from the bottom, so y = 1 in a context two pixels high is the first row in memory,
    // and x = 3 is its last pixel.
    CGContextClearRect(m.context, CGRectMake(3, 1, 1, 1));
    EXPECT_EQ(m.bytes[2], 255);  // green of the top-left pixel
    EXPECT_EQ(m.bytes[1], 0);
    EXPECT_EQ(m.bytes[3], 0);
    EXPECT_EQ(m.bytes[4 * 3 + 2], 0);  // the cleared top-right pixel
}

}  // namespace

namespace {

// Broken geometry draws nothing or stays inside the context; it never writes outside the
// caller's memory (the guard bytes after the pixels stay put).
TEST(CGContext, HostileGeometryIsHarmless) {
    const auto photo = makeImage(4, 4, code);
    // Borrows the photo's storage. Two rows of three pixels, 18 bytes apart, end at byte 18 + 12 =
    // 30, well inside the 64 bytes that a 4 x 4 picture needs.
    const auto odd = CGImage::create(3, 2, CGPixelFormat::BGRX, photo->storage(), 18);
    ASSERT_TRUE(odd);  // rows of 18 bytes: not a whole number of pixels apart
    struct Case {
        CGAffineTransform ctm;
        CGRect rect;
    };
    // Covers NaN, infinity, values far beyond the range of int, negative sizes and a scale of
    // zero. The last two are ordinary transforms, a slight rotation and a half-pixel offset, that
    // place the draw partly outside the context.
    const Case cases[] = {
        {CGAffineTransformIdentity, CGRectMake(NAN, 0, 4, 4)},
        {CGAffineTransformIdentity, CGRectMake(0, 0, INFINITY, 4)},
        {CGAffineTransformIdentity, CGRectMake(-1e30f, -1e30f, 2e30f, 2e30f)},
        {CGAffineTransformIdentity, CGRectMake(1e9f, 1e9f, 4, 4)},
        {CGAffineTransformIdentity, CGRectMake(-2, -2, -4, -4)},
        {CGAffineTransformMakeScale(0, 0), CGRectMake(0, 0, 4, 4)},
        {CGAffineTransformMakeScale(1e20f, 1e20f), CGRectMake(0, 0, 4, 4)},
        {CGAffineTransformMake(NAN, 0, 0, 1, 0, 0), CGRectMake(0, 0, 4, 4)},
        {CGAffineTransformMakeRotation(0.3f), CGRectMake(-3, 1, 9, 2)},
        {CGAffineTransformMakeTranslation(2.5f, -1.5f), CGRectMake(0, 0, 4, 4)},
    };
    constexpr std::size_t kGuard = 64;
    for (std::uint32_t info : {kXBGR, kBGRX, kBGRA}) {
        for (const auto& c : cases) {
            // The pixels take 6 * 5 * 4 = 120 bytes, so the guard occupies offsets 120 to 183.
            // Pixel bytes may change freely; only the guard is compared.
            std::vector<std::uint8_t> bytes(6 * 5 * 4 + kGuard, 0xAB);
            auto ctx = CGBitmapContextCreate(bytes.data(), 6, 5, 8, 24,
                                             CGColorSpaceCreateDeviceRGB(), info);
            ASSERT_TRUE(ctx);
            CGContextConcatCTM(ctx, c.ctm);
            CGContextDrawImage(ctx, c.rect, photo);
            CGContextDrawImage(ctx, c.rect, odd);
            CGContextFillRect(ctx, c.rect);
            CGContextClearRect(ctx, c.rect);
            for (std::size_t i = 6 * 5 * 4; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xAB);
        }
    }
    // These sizes cannot become a canvas, yet each begin still has to be paired with its end.
    for (CGSize size : {CGSizeMake(NAN, 4), CGSizeMake(-1, 4), CGSizeMake(1e20f, 1e20f)}) {
        UIGraphicsBeginImageContext(size);
        EXPECT_FALSE(UIGraphicsGetCurrentContext());
        EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
        UIGraphicsEndImageContext();
    }
}

// A picture whose rows are not a whole number of pixels apart still draws, both ways.
TEST(CGContextGeneralPath, UnevenRowsDrawBothWays) {
    // Two rows of 10 bytes: 8 bytes for two pixels, then 2 bytes of padding.
    auto block = platform::allocatePixels(2 * 10);
    for (int i = 0; i < 20; ++i) block[i] = 0;
    std::uint8_t* p = block.get();
    const std::uint32_t v = 0xFF336699u;
    // The second row starts at byte 10, which is not a multiple of 4, so the words are copied by
    // memcpy and not written through a uint32_t pointer.
    std::memcpy(p, &v, 4), std::memcpy(p + 4, &v, 4), std::memcpy(p + 10, &v, 4),
        std::memcpy(p + 14, &v, 4);
    // The image's pointer shares ownership with block, so the storage lives as long as the image
    // does.
    const auto image = CGImage::create(2, 2, CGPixelFormat::BGRX,
                                       std::shared_ptr<const std::uint8_t>(block, p), 10);
    ASSERT_TRUE(image);
    // The first rectangle draws at the stored size and the second doubles it.
    for (CGRect rect : {CGRectMake(0, 0, 2, 2), CGRectMake(0, 0, 4, 4)}) {
        auto m = bitmapContext(4, 4, kBGRX);
        CGContextDrawImage(m.context, rect, image);
        const auto copy = CGBitmapContextCreateImage(m.context);
        // In the 2 x 2 draw this pixel comes from the second stored row and the next one from the
        // first. Stepping 8 bytes per row would pick up the zero padding here.
        EXPECT_EQ(pixel(copy, 0, 3), 0xFF336699u) << rect.size.width;
        EXPECT_EQ(pixel(copy, 1, 2), 0xFF336699u) << rect.size.width;
    }
}

}  // namespace

namespace {

// Runs of opaque, clear and mixed pixels take different routes; each pixel must still follow
// the blend rule.
TEST(CGBitmapContext, BlendRuleHoldsAcrossRunsOfPixels) {
    auto source = [](int x, int) -> std::uint32_t {
        if (x < 4) return 0xFF102030u;                  // opaque run
        if (x < 8) return 0u;                           // clear run
        return x % 2 == 0 ? 0xFF102030u : 0x80000000u;  // mixed run
    };
    // Columns 0 to 3 are opaque, 4 to 7 clear, and 8 to 12 alternate between opaque and half
    // transparent. The two rows are alike, so row order plays no part here.
    const auto picture = makeImage(13, 2, source, CGPixelFormat::BGRAPremultiplied);
    for (std::uint32_t info : {kXBGR, kBGRX, kBGRA}) {
        SCOPED_TRACE(testing::Message() << std::hex << info);
        // Starting from white makes the three outcomes distinct: a clear pixel leaves white, an
        // opaque one replaces it, and half-transparent black gives 127.
        auto m = bitmapContext(13, 2, info, 0xFF);
        CGContextDrawImage(m.context, CGRectMake(0, 0, 13, 2), picture);
        const auto copy = CGBitmapContextCreateImage(m.context);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 13; ++x) {
                const std::uint32_t s = source(x, y);
                const std::uint32_t got = pixel(copy, x, y) & 0x00FFFFFFu;
                if (s == 0) {
                    EXPECT_EQ(got, 0x00FFFFFFu) << x;
                } else if (s >> 24 == 0xFF) {
                    EXPECT_EQ(got, 0x00102030u) << x;
                } else {
                    for (int shift = 0; shift < 24; shift += 8)
                        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), 127, 1) << x;
                }
            }
    }
}

}  // namespace
