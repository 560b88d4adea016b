// A picture flipped left to right as it shows, whatever orientation it is stored in.

#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/MirroredImage.h"

namespace {

// w x h BGRX pixels whose blue byte numbers them in reading order (0, 1, 2, ...).
CGImageRef numbered(int w, int h) {
    auto made = CGImage::allocate(w, h, CGPixelFormat::BGRX);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = made.pixels + made.image->bytesPerRow() * y + 4 * x;
            p[0] = std::uint8_t(y * w + x);
            p[1] = p[2] = 0;
            p[3] = 255;
        }
    return made.image;
}

std::vector<int> numbers(const CGImage& picture) {
    std::vector<int> out;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) out.push_back(picture.row(y)[4 * x]);
    return out;
}

TEST(MirroredImage, ReversesWhatShowsLeftToRightInEachOrientation) {
    // A 3 x 2 picture: columns reversed when it shows as stored (or upside down), rows when it
    // shows turned a quarter, where its stored rows run across the screen.
    const std::vector<int> columns = {2, 1, 0, 5, 4, 3};
    const std::vector<int> rows = {3, 4, 5, 0, 1, 2};
    const struct {
        UIImageOrientation orientation;
        const std::vector<int>& expected;
    } cases[] = {
        {UIImageOrientationUp, columns},         {UIImageOrientationDown, columns},
        {UIImageOrientationUpMirrored, columns}, {UIImageOrientationDownMirrored, columns},
        {UIImageOrientationLeft, rows},          {UIImageOrientationRight, rows},
        {UIImageOrientationLeftMirrored, rows},  {UIImageOrientationRightMirrored, rows},
    };
    const CGImageRef picture = numbered(3, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.orientation));
        const CGImageRef flipped = platform::mirroredAsShown(picture, c.orientation);
        ASSERT_TRUE(flipped);
        EXPECT_EQ(flipped->width(), 3);
        EXPECT_EQ(flipped->height(), 2);
        EXPECT_EQ(numbers(*flipped), c.expected);
        // Twice is the picture again, and the original is untouched.
        EXPECT_EQ(numbers(*platform::mirroredAsShown(flipped, c.orientation)), numbers(*picture));
        EXPECT_EQ(numbers(*picture), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }
    EXPECT_FALSE(platform::mirroredAsShown(nullptr, UIImageOrientationUp));
}

}  // namespace
