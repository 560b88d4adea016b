#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/FileSystem.h"
#include "platform/graphics/CGContext.h"

// This binary has snapora-image's own cairo and GLib functions, as the tool does: what needs
// those libraries goes through them and comes out as the libraries' own (an argument out of
// place would not).
TEST(LazyLibraries, DrawingGoesThroughToCairo) {
    constexpr int kWidth = 8, kHeight = 4;
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4, 0);
    auto context = CGBitmapContextCreate(pixels.data(), kWidth, kHeight, 8, kWidth * 4,
                                         CGColorSpaceCreateDeviceRGB(), 0x2006);  // B, G, R, X
    ASSERT_TRUE(context);
    // Green then blue, each drawn two pixels wide: a scaled draw, which cairo does.
    auto picture = CGImage::allocate(2, 1, CGPixelFormat::BGRX);
    const std::uint8_t twoPixels[] = {0, 255, 0, 255, 255, 0, 0, 255};
    std::copy(std::begin(twoPixels), std::end(twoPixels), picture.pixels);
    CGContextSetInterpolationQuality(context, kCGInterpolationNone);
    CGContextDrawImage(context, CGRectMake(0, 0, 4, kHeight), picture.image);
    // Red over the right half, from half a pixel in: cairo's coverage of the first column.
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(4.5, 0, 3.5, kHeight));

    auto at = [&](int x, int y, int channel) {
        return int(pixels[(y * kWidth + x) * 4 + channel]);
    };
    for (int y = 0; y < kHeight; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        EXPECT_EQ(at(0, y, 1), 255);  // green
        EXPECT_EQ(at(1, y, 0), 0);
        EXPECT_EQ(at(2, y, 0), 255);  // blue
        EXPECT_EQ(at(3, y, 1), 0);
        EXPECT_NEAR(at(4, y, 2), 128, 2);  // half covered
        EXPECT_EQ(at(6, y, 2), 255);       // red
        EXPECT_EQ(at(7, y, 0), 0);
    }
}

TEST(LazyLibraries, ThePicturesFolderComesThroughGLib) {
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("snapora-lazy-" + std::to_string(getpid()));
    fs::create_directories(home / "config");
    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    // GLib reads the file once a process: in a child of its own.
    EXPECT_EXIT(
        {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            unsetenv("XDG_PICTURES_DIR");
            std::exit(platform::picturesDirectory() == (home / "Bilder").string() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    fs::remove_all(home);
}
