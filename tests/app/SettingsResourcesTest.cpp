// The images the camera and the settings screen load by name match the aspect-ratio catalogue.

#include <gtest/gtest.h>

#include <string>

#include "app/AspectRatioFactory.h"
#include "app/Preferences.h"
#include "platform/graphics/ImageCodecs.h"

namespace {

const std::string kImages = SNAPORA_RESOURCES_DIR "/images";

struct Span {
    int begin = 0, end = 0;  // [begin, end); empty when begin == end
    bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Span& run) {
    return out << "[" << run.begin << ", " << run.end << ")";
}

int alphaAt(const CGImageRef& image, int x, int y) {
    if (image->format() == CGPixelFormat::BGRX) return 255;
    return image->row(y)[x * 4 + 3];
}

// The pixels of row y whose alpha passes the test, as one run; a split set gives {-1, -1}.
template <class Test>
Span runOfRow(const CGImageRef& image, int y, Test test) {
    int first = -1, last = -1, count = 0;
    for (int x = 0; x < image->width(); ++x)
        if (test(alphaAt(image, x, y))) {
            if (first < 0) first = x;
            last = x;
            ++count;
        }
    if (count == 0) return {};
    if (count != last - first + 1) return {-1, -1};
    return {first, last + 1};
}

CGImageRef load(const std::string& name) {
    auto decoded = platform::decodeImageFile(kImages + "/" + name);
    EXPECT_FALSE(decoded.isError()) << name << ": " << decoded.error().message();
    return decoded.isError() ? nullptr : decoded.value().image;
}

struct Frame {
    int x, y, w, h;
};

// Centred in a box, edges rounded down, as the generator places them.
Frame centred(int boxWidth, int boxHeight, CGSize size) {
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    return {(boxWidth - w) / 2, (boxHeight - h) / 2, w, h};
}

TEST(SettingsResources, EachMaskHasAClearWindowOfItsViewfinderSize) {
    const auto& entries = AspectRatioFactory::sharedInstance()->aspectRatios();
    ASSERT_EQ(entries.size(), 20u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string name = maskImageName(static_cast<long>(i) + 1);
        SCOPED_TRACE(name + " " + entries[i]->name());
        CGImageRef mask = load(name);
        ASSERT_TRUE(mask);
        ASSERT_EQ(mask->width(), 320);
        ASSERT_EQ(mask->height(), 480);
        const Frame win = centred(320, 426, entries[i]->viewfinder());
        const auto clear = [](int a) { return a == 0; };
        // Every row of the window is clear exactly across its width; the name's chip takes
        // rows 6 to 26 below the window's top when there is no room above it.
        for (int y = win.y; y < win.y + win.h; ++y) {
            if (y >= win.y + 6 && y < win.y + 32) continue;
            ASSERT_EQ(runOfRow(mask, y, clear), (Span{win.x, win.x + win.w})) << "row " << y;
        }
        // Nothing is clear above or below it; the button strip is darker than the rest.
        for (int y : {win.y - 1, win.y + win.h, 440, 479}) {
            if (y < 0 || y >= 480) continue;
            EXPECT_EQ(runOfRow(mask, y, clear), Span{}) << "row " << y;
        }
        const int strip = alphaAt(mask, 160, 470);
        EXPECT_GT(strip, 180);
        if (win.x > 1) {
            const int side = alphaAt(mask, 0, win.y + win.h / 2);
            EXPECT_GT(side, 100);
            EXPECT_GT(strip, side);
        }
    }
}

TEST(SettingsResources, EachThumbnailIsItsFrameInTheThumbnailBox) {
    const auto& entries = AspectRatioFactory::sharedInstance()->aspectRatios();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string name = thumbImageName(static_cast<long>(i) + 1);
        SCOPED_TRACE(name + " " + entries[i]->name());
        CGImageRef thumb = load(name);
        ASSERT_TRUE(thumb);
        ASSERT_EQ(thumb->width(), 198);
        ASSERT_EQ(thumb->height(), 264);
        const Frame frame = centred(198, 264, entries[i]->thumbnail());
        const auto drawn = [](int a) { return a > 0; };
        const auto opaque = [](int a) { return a == 255; };
        // The name's chip lies in the bottom 26 rows of the box.
        for (int y = 0; y < 264 - 26; ++y) {
            const bool inside = y >= frame.y && y < frame.y + frame.h;
            const Span expected = inside ? Span{frame.x, frame.x + frame.w} : Span{};
            ASSERT_EQ(runOfRow(thumb, y, drawn), expected) << "row " << y;
            ASSERT_EQ(runOfRow(thumb, y, opaque), expected) << "row " << y;
        }
    }
}

TEST(SettingsResources, TheButtonIconsAreSquareGlyphs) {
    const struct {
        const char* name;
        int side;
    } icons[] = {{"icon_shutter.png", 56}, {"icon_roll.png", 40}, {"icon_settings.png", 40}};
    for (auto icon : icons) {
        CGImageRef image = load(icon.name);
        ASSERT_TRUE(image) << icon.name;
        EXPECT_EQ(image->width(), icon.side) << icon.name;
        EXPECT_EQ(image->height(), icon.side) << icon.name;
        // Drawn in the middle, transparent in the corner.
        EXPECT_GT(alphaAt(image, icon.side / 2, icon.side / 2 + icon.side / 4), 0) << icon.name;
        EXPECT_EQ(alphaAt(image, 0, 0), 0) << icon.name;
    }
}

}  // namespace
