/*
 * Checks the arithmetic of device turns and image placement against tables, then draws real
 * pictures and reads the pixels back. The drawing tests share one pattern: allocate an image, fill
 * its pixels, paint it onto a Cairo surface and look at single pixels. The last test also follows
 * the lifetime of the scaled copies that a painter keeps between draws.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/graphics/UIImage.h"
#include "platform/host/DeviceTurns.h"
#include "platform/ui/render/ImagePainter.h"

namespace {

TEST(DeviceTurns, StepThroughTheFourUprightOrientations) {
    using platform::TurnDirection;
    using platform::turnedOrientation;
    // Listed in the order of turning right, so Right is one step forward. Left is three steps
    // forward, which modulo 4 is one step back: from portrait, index 0, it gives index 3,
    // landscape right.
    const UIDeviceOrientation ring[] = {
        UIDeviceOrientationPortrait, UIDeviceOrientationLandscapeLeft,
        UIDeviceOrientationPortraitUpsideDown, UIDeviceOrientationLandscapeRight};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(turnedOrientation(ring[i], TurnDirection::Right), ring[(i + 1) % 4]);
        EXPECT_EQ(turnedOrientation(ring[i], TurnDirection::Left), ring[(i + 3) % 4]);
    }
    // These have no upright direction of their own, so a turn starts from portrait.
    for (auto flat :
         {UIDeviceOrientationFaceUp, UIDeviceOrientationFaceDown, UIDeviceOrientationUnknown}) {
        EXPECT_EQ(turnedOrientation(flat, TurnDirection::Right), UIDeviceOrientationLandscapeLeft);
        EXPECT_EQ(turnedOrientation(flat, TurnDirection::Left), UIDeviceOrientationLandscapeRight);
    }
}

TEST(ImagePainter, ContentModesPlaceTheImage) {
    const CGSize image = CGSizeMake(100, 50);
    const CGRect bounds = CGRectMake(10, 20, 200, 200);
    struct Case {
        int mode;
        CGRect expected;
    };
    // Mode 1 takes the smaller ratio, min(200 / 100, 200 / 50) = 2, for a 200 x 100 picture whose
    // top is 20 + (200 - 100) / 2 = 70. Mode 2 takes the larger, 4, for 400 x 200, so its left is
    // 10 + (200 - 400) / 2 = -90, outside the bounds. From mode 4 on the size stays 100 x 50 and
    // only the place changes.
    const Case cases[] = {
        {0, CGRectMake(10, 20, 200, 200)},   {1, CGRectMake(10, 70, 200, 100)},
        {2, CGRectMake(-90, 20, 400, 200)},  {3, CGRectMake(10, 20, 200, 200)},
        {4, CGRectMake(60, 95, 100, 50)},    {5, CGRectMake(60, 20, 100, 50)},
        {6, CGRectMake(60, 170, 100, 50)},   {7, CGRectMake(10, 95, 100, 50)},
        {8, CGRectMake(110, 95, 100, 50)},   {9, CGRectMake(10, 20, 100, 50)},
        {10, CGRectMake(110, 20, 100, 50)},  {11, CGRectMake(10, 170, 100, 50)},
        {12, CGRectMake(110, 170, 100, 50)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::imageRectForContentMode(image, bounds, c.mode), c.expected) << c.mode;
}

// A 2 x 1 stored picture, red then blue, drawn in each orientation into its displayed size.
TEST(ImagePainter, OrientationsTurnTheStoredPicture) {
    auto pixels = CGImage::allocate(2, 1, CGPixelFormat::BGRX);
    ASSERT_TRUE(pixels.image);
    const std::uint8_t data[] = {0, 0, 255, 255, 255, 0, 0, 255};  // red, blue (B, G, R, X)
    std::copy(std::begin(data), std::end(data), pixels.pixels);
    CGImageRef stored = pixels.image;

    // Where the red pixel shows in the displayed picture.
    struct Case {
        UIImageOrientation orientation;
        int width, height, redX, redY;
    };
    // The four Left and Right cases swap width and height. Left turns the row anticlockwise, so
    // its red left end lands at the bottom, (0, 1); Right turns it clockwise and puts red at the
    // top. Down and mirrored together cancel out for a single row, so red stays at (0, 0).
    const Case cases[] = {
        {UIImageOrientationUp, 2, 1, 0, 0},           {UIImageOrientationDown, 2, 1, 1, 0},
        {UIImageOrientationLeft, 1, 2, 0, 1},         {UIImageOrientationRight, 1, 2, 0, 0},
        {UIImageOrientationUpMirrored, 2, 1, 1, 0},   {UIImageOrientationDownMirrored, 2, 1, 0, 0},
        {UIImageOrientationLeftMirrored, 1, 2, 0, 0}, {UIImageOrientationRightMirrored, 1, 2, 0, 1},
    };
    platform::ImagePainter painter;
    for (const Case& c : cases) {
        auto image = UIImage::imageWithCGImage(stored, 1, c.orientation);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), CGSizeMake(CGFloat(c.width), CGFloat(c.height))) << c.orientation;
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, c.width, c.height);
        cairo_t* cr = cairo_create(surface);
        painter.draw(cr, *image, CGRectMake(0, 0, CGFloat(c.width), CGFloat(c.height)), 1,
                     platform::ImagePainter::Quality::Final);
        cairo_destroy(cr);
        // Cairo may hold back drawing, so the surface is flushed before its memory is read
        // directly.
        cairo_surface_flush(surface);
        const auto* row = cairo_image_surface_get_data(surface) +
                          cairo_image_surface_get_stride(surface) * c.redY;
        // The top byte of an RGB24 pixel is unused and may hold anything, so it is masked off.
        const std::uint32_t red = reinterpret_cast<const std::uint32_t*>(row)[c.redX] & 0xFFFFFF;
        EXPECT_EQ(red, 0xFF0000u) << "orientation " << c.orientation;
        cairo_surface_destroy(surface);
    }
}

TEST(ImagePainter, ScaledPicturesAreKeptOnlyWhileTheirImageLives) {
    platform::ImagePainter painter;
    auto pixels = CGImage::allocate(64, 64, CGPixelFormat::BGRX);
    ASSERT_TRUE(pixels.image);
    std::fill(pixels.pixels, pixels.pixels + 64 * 64 * 4, std::uint8_t(200));
    auto image = UIImage::imageWithCGImage(pixels.image);
    // Drops the test's own reference to the stored picture. Otherwise the weak pointer below could
    // not expire, whatever the painter did.
    pixels.image.reset();

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
    cairo_t* cr = cairo_create(surface);
    painter.draw(cr, *image, CGRectMake(0, 0, 40, 40), 1, platform::ImagePainter::Quality::Final);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // A constant picture stays constant when resampled.
    const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
    // The stride is in bytes and px counts pixels of four bytes, hence the division. This is the
    // pixel at (20, 20), and 200 is 0xC8 in each channel.
    EXPECT_EQ(px[20 * (cairo_image_surface_get_stride(surface) / 4) + 20] & 0xFFFFFF, 0xC8C8C8u);
    cairo_surface_destroy(surface);

    // A weak pointer watches the stored picture without keeping it alive.
    std::weak_ptr<const CGImage> stored = image->CGImage();
    // The image still exists, so this purge must keep its scaled copy.
    painter.purge();
    EXPECT_EQ(painter.surfaces().size(), 1u);
    EXPECT_FALSE(stored.expired());
    // Once the last image is gone the next purge must drop the copy, and the stored picture must
    // be freed with it.
    image.reset();
    painter.purge();
    EXPECT_EQ(painter.surfaces().size(), 0u);
    EXPECT_TRUE(stored.expired());
}

}  // namespace
