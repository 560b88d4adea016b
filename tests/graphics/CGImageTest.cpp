/*
 * Checks how images get and share their pixel memory: allocation, creation over existing storage,
 * and crops. Crops are tested on pictures whose pixels hold their own coordinates, so a wrong
 * offset or row step shows up as a wrong value. A crop is a view into its parent's pixels, and
 * sizes or rectangles that make no sense give a null image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/graphics/CGImage.h"

namespace {

// Each pixel tells where it came from: blue = x, green = y.
CGImageRef makeCoded(int width, int height) {
    // Coordinates are stored in one byte, so width and height should stay within 256 for the
    // values to be unique.
    auto out = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    EXPECT_TRUE(out.image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are found through bytesPerRow, which need not equal 4 * width.
            std::uint8_t* p = out.pixels + out.image->bytesPerRow() * y + 4 * x;
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 7,
            p[3] = 255;
        }
    return out.image;
}

TEST(CGImage, CropWidensToWholePixelsAndClips) {
    struct Case {
        CGRect rect;
        bool null;
        int x, y, width, height;
    };
    // The rectangle is widened to whole pixels and then clipped: 10.5 to 30.5 gives 10 to 31, and
    // 90 to 110 is cut off at 100. The rectangle of size 2e30 covers the whole image; its edges do
    // not fit an int, so they must be clipped before conversion. Null cases leave the remaining
    // fields at zero, unread.
    const Case cases[] = {
        {CGRectMake(10.5f, 10.5f, 20, 20), false, 10, 10, 21, 21},
        {CGRectMake(90, 90, 20, 20), false, 90, 90, 10, 10},
        {CGRectMake(200, 200, 10, 10), true},
        {CGRectMake(-5, -5, 10, 10), false, 0, 0, 5, 5},
        {CGRectMake(30, 20, -10, -10), false, 20, 10, 10, 10},
        {CGRectMake(0, 0, 0, 10), true},
        {CGRectMake(100, 0, 5, 5), true},
        {CGRectMake(-1e30f, -1e30f, 2e30f, 2e30f), false, 0, 0, 100, 100},
        {CGRectMake(NAN, 0, 10, 10), true},
        {CGRectMake(0, 0, INFINITY, 10), true},
    };
    const auto image = makeCoded(100, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.origin.x << "," << c.rect.origin.y << " "
                                        << c.rect.size.width << "x" << c.rect.size.height);
        const auto cut = CGImageCreateWithImageInRect(image, c.rect);
        if (c.null) {
            EXPECT_FALSE(cut);
            continue;
        }
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->width(), c.width);
        EXPECT_EQ(cut->height(), c.height);
        EXPECT_EQ(cut->format(), image->format());
        for (int y = 0; y < cut->height(); ++y)
            for (int x = 0; x < cut->width(); ++x) {
                // Pixel (x, y) of the crop must be pixel (c.x + x, c.y + y) of the parent.
                ASSERT_EQ(cut->row(y)[4 * x], c.x + x);
                ASSERT_EQ(cut->row(y)[4 * x + 1], c.y + y);
            }
    }
}

TEST(CGImage, CropSharesTheParentsPixels) {
    const auto image = makeCoded(8, 8);
    const auto cut = CGImageCreateWithImageInRect(image, CGRectMake(2, 3, 4, 4));
    ASSERT_TRUE(cut);
    // The first pixel is at row 3, column 2, and 2 pixels * 4 bytes = 8.
    EXPECT_EQ(cut->data(), image->row(3) + 8);
    // The crop keeps the parent's row step, so code that walks it must not assume rows of 4 *
    // width bytes.
    EXPECT_EQ(cut->bytesPerRow(), image->bytesPerRow());
    // A cut of a cut counts from its own top-left pixel.
    const auto inner = CGImageCreateWithImageInRect(cut, CGRectMake(1, 1, 10, 10));
    ASSERT_TRUE(inner);
    // Starting at 1 in a crop four pixels wide leaves 3. In the parent this corner is (2 + 1, 3 +
    // 1) = (3, 4).
    EXPECT_EQ(inner->width(), 3);
    EXPECT_EQ(inner->row(0)[0], 3);
    EXPECT_EQ(inner->row(0)[1], 4);
}

TEST(CGImage, CropOfNullIsNull) {
    EXPECT_FALSE(CGImageCreateWithImageInRect(nullptr, CGRectMake(0, 0, 1, 1)));
}

TEST(CGImage, AllocateRefusesBadSizes) {
    EXPECT_FALSE(CGImage::allocate(0, 10, CGPixelFormat::BGRX).image);
    EXPECT_FALSE(CGImage::allocate(10, -1, CGPixelFormat::BGRX).image);
    // Both sides are valid by themselves; the product of 400 million pixels is what gets refused.
    EXPECT_FALSE(CGImage::allocate(20000, 20000, CGPixelFormat::BGRX).image);
    const auto ok = CGImage::allocate(3, 2, CGPixelFormat::BGRAPremultiplied);
    ASSERT_TRUE(ok.image);
    EXPECT_EQ(ok.image->bytesPerRow(), 12u);
    EXPECT_EQ(ok.image->data(), ok.pixels);
    EXPECT_FALSE(ok.image->isOpaque());
}

TEST(CGImage, PixelsAreAlignedAndOversizedRequestsFail) {
    // Sizes that are not multiples of 64 must still give a start address that is.
    for (std::size_t bytes : {1u, 12u, 4096u, 1000003u}) {
        auto block = platform::allocatePixels(bytes);
        ASSERT_TRUE(block);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % 64, 0u);
    }
    EXPECT_FALSE(platform::allocatePixels(0));
    EXPECT_FALSE(
        platform::allocatePixels(static_cast<std::size_t>(platform::kMaxImagePixels) * 4 + 1));
    // Rounding this up to a multiple of 64 would wrap around to 0, so the limit must catch it
    // first.
    EXPECT_FALSE(platform::allocatePixels(SIZE_MAX));
}

TEST(CGImage, CreateRefusesInconsistentStorage) {
    // Exactly four rows of 16 bytes. The failing calls below each spoil one argument: a row
    // shorter than 4 * 4 bytes, null storage, and a width of zero.
    auto block = platform::allocatePixels(64);
    std::shared_ptr<const std::uint8_t> pixels(block, block.get());
    EXPECT_TRUE(CGImage::create(4, 4, CGPixelFormat::BGRX, pixels, 16));
    EXPECT_FALSE(CGImage::create(4, 4, CGPixelFormat::BGRX, pixels, 15));
    EXPECT_FALSE(CGImage::create(4, 4, CGPixelFormat::BGRX, nullptr, 16));
    EXPECT_FALSE(CGImage::create(0, 4, CGPixelFormat::BGRX, pixels, 16));
}

TEST(CGImage, SizeHelpersAnswerZeroForNull) {
    EXPECT_EQ(CGImageGetWidth(nullptr), 0u);
    auto image = makeCoded(5, 3);
    EXPECT_EQ(CGImageGetWidth(image), 5u);
    EXPECT_EQ(CGImageGetHeight(image), 3u);
}

}  // namespace
