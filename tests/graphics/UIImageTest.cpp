/*
 * Checks how UIImage pairs a stored bitmap with an orientation and a scale, and how that
 * orientation is turned into real pixels when an image is made upright, scaled or encoded. Most
 * pictures are drawn from a function of the coordinates, so a pixel's value tells where it came
 * from and expected results can be computed. The tests of named images change process-wide state,
 * the resources directory and the locale, and put both back when done; the test of the default
 * directory relies on that.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "PixelTestSupport.h"
#include "platform/core/Localization.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/UIImage.h"

namespace {

// Packs a position into an opaque colour, x in the low byte and y in the next, so code(3, 2) is
// 0xFF000203. Colours stay distinct while both coordinates are below 256; a larger x would run
// into the byte of y.
std::uint32_t code(int x, int y) {
    return 0xFF000000u | (static_cast<std::uint32_t>(y) << 8) | static_cast<std::uint32_t>(x);
}

// Quarter turns, mirrored or not, swap the sides, while the half turn and the plain mirrors keep
// them. The bitmap is not square, so a missed swap shows.
TEST(UIImage, SizeIsAsDisplayed) {
    const auto stored = makeImage(40, 30, code);
    struct Case {
        UIImageOrientation orientation;
        CGSize size;
    };
    const Case cases[] = {
        {UIImageOrientationUp, {40, 30}},           {UIImageOrientationDown, {40, 30}},
        {UIImageOrientationLeft, {30, 40}},         {UIImageOrientationRight, {30, 40}},
        {UIImageOrientationUpMirrored, {40, 30}},   {UIImageOrientationDownMirrored, {40, 30}},
        {UIImageOrientationLeftMirrored, {30, 40}}, {UIImageOrientationRightMirrored, {30, 40}},
    };
    for (const auto& c : cases) {
        const auto image = UIImage::imageWithCGImage(stored, 1, c.orientation);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.size) << "orientation " << c.orientation;
        EXPECT_EQ(image->imageOrientation(), c.orientation);
    }
    // The scale divides the size after the turn: 40 by 30 pixels, shown as 30 by 40, make 15 by 20
    // at scale 2.
    const auto retina = UIImage::imageWithCGImage(stored, 2, UIImageOrientationRight);
    EXPECT_EQ(retina->size(), CGSizeMake(15, 20));
}

TEST(UIImage, WrapsWithOrientationUpAndScaleOne) {
    const auto stored = makeImage(2, 2, code);
    const auto image = UIImage::imageWithCGImage(stored);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CGImage(), stored);
    EXPECT_EQ(image->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(image->scale(), 1);
    EXPECT_EQ(image->className(), "UIImage");
    EXPECT_FALSE(UIImage::imageWithCGImage(nullptr));
    EXPECT_FALSE(UIImage::imageWithCGImage(nullptr, 1, UIImageOrientationLeft));
}

// Stored 3 x 2 picture
//   a b c
//   d e f
// and how each orientation shows it.
TEST(UIImage, UprightMovesEveryPixelForAllOrientations) {
    enum : std::uint32_t { a = 0xFF0000A1, b, c, d, e, f };
    const std::uint32_t stored[2][3] = {{a, b, c}, {d, e, f}};
    const auto image = makeImage(3, 2, [&](int x, int y) { return stored[y][x]; });
    struct Case {
        UIImageOrientation orientation;
        int width, height;
        std::vector<std::uint32_t> pixels;  // upright, row by row
    };
    // Right makes the stored left column, read from the bottom, the top row: d a, then e b, then f
    // c. Left starts with the right-hand column read downwards, c f. LeftMirrored is the plain
    // transpose, and RightMirrored the transpose over the other diagonal.
    const Case cases[] = {
        {UIImageOrientationUp, 3, 2, {a, b, c, d, e, f}},
        {UIImageOrientationDown, 3, 2, {f, e, d, c, b, a}},
        {UIImageOrientationUpMirrored, 3, 2, {c, b, a, f, e, d}},
        {UIImageOrientationDownMirrored, 3, 2, {d, e, f, a, b, c}},
        {UIImageOrientationLeft, 2, 3, {c, f, b, e, a, d}},
        {UIImageOrientationRight, 2, 3, {d, a, e, b, f, c}},
        {UIImageOrientationLeftMirrored, 2, 3, {a, d, b, e, c, f}},
        {UIImageOrientationRightMirrored, 2, 3, {f, c, e, b, d, a}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << cs.orientation);
        const auto upright = platform::uprightImage(image, cs.orientation);
        ASSERT_TRUE(upright);
        ASSERT_EQ(upright->width(), cs.width);
        ASSERT_EQ(upright->height(), cs.height);
        // For Right, x 1 and y 2 look up index 2 * 2 + 1 = 5, which is c, the stored top right
        // corner.
        for (int y = 0; y < cs.height; ++y)
            for (int x = 0; x < cs.width; ++x)
                EXPECT_EQ(pixel(upright, x, y), cs.pixels[y * cs.width + x]) << x << "," << y;
    }
    // A picture that is already upright comes back as the same object, and null stays null.
    EXPECT_EQ(platform::uprightImage(image, UIImageOrientationUp), image);
    EXPECT_FALSE(platform::uprightImage(nullptr, UIImageOrientationLeft));
}

// Equal when the sizes match and each row's first 4 * width bytes match. Rows are compared one by
// one and only that far, because a cut-out has further bytes between its rows that are no part of
// the picture. Pixel formats are not compared, and both references must be non-null.
bool samePixels(const CGImageRef& p, const CGImageRef& q) {
    if (p->width() != q->width() || p->height() != q->height()) return false;
    for (int y = 0; y < p->height(); ++y)
        if (std::memcmp(p->row(y), q->row(y), 4 * static_cast<std::size_t>(p->width())) != 0)
            return false;
    return true;
}

TEST(UIImage, TurnsComposeExactlyOnPicturesLargerThanATile) {
    // Odd sizes cross tile edges; a cut-out has rows longer than its width.
    const auto parent = makeImage(90, 71, code, CGPixelFormat::BGRAPremultiplied);
    const auto image = CGImageCreateWithImageInRect(parent, CGRectMake(3, 2, 77, 45));
    ASSERT_TRUE(image);

    // Four quarter turns make a full one: 77 by 45 becomes 45 by 77 and back, twice over.
    auto turned = image;
    for (int i = 0; i < 4; ++i) turned = platform::uprightImage(turned, UIImageOrientationRight);
    EXPECT_TRUE(samePixels(turned, image));
    EXPECT_EQ(turned->format(), CGPixelFormat::BGRAPremultiplied);

    struct Pair {
        UIImageOrientation first, second;
    };
    // Each pair must cancel out. A mirror or a half turn is its own inverse, whereas a left turn
    // needs a right turn.
    const Pair identities[] = {
        {UIImageOrientationLeft, UIImageOrientationRight},
        {UIImageOrientationDown, UIImageOrientationDown},
        {UIImageOrientationUpMirrored, UIImageOrientationUpMirrored},
        {UIImageOrientationDownMirrored, UIImageOrientationDownMirrored},
        {UIImageOrientationLeftMirrored, UIImageOrientationLeftMirrored},
        {UIImageOrientationRightMirrored, UIImageOrientationRightMirrored},
    };
    for (const auto& p : identities) {
        const auto back = platform::uprightImage(platform::uprightImage(image, p.first), p.second);
        EXPECT_TRUE(samePixels(back, image)) << p.first << " then " << p.second;
    }
    // The transpose is exact everywhere, tile edges included.
    const auto transposed = platform::uprightImage(image, UIImageOrientationLeftMirrored);
    // Transposing puts the cut-out's pixel (y, x) at (x, y), and the cut-out starts at (3, 2) of
    // its parent, hence code(3 + y, 2 + x). The last pixel, (44, 76), is therefore code(79, 46).
    for (int y = 0; y < transposed->height(); ++y)
        for (int x = 0; x < transposed->width(); ++x)
            ASSERT_EQ(pixel(transposed, x, y), code(3 + y, 2 + x));
}

// Stored rows: the top half colour A, the bottom half colour B. Shown turned right, the top
// rows become the right-hand columns.
TEST(UIImage, ScaledCopyShowsTheUprightPictureBothWays) {
    constexpr std::uint32_t A = 0xFFC83214, B = 0xFF1464C8;
    const auto stored = makeImage(32, 16, [&](int, int y) { return y < 8 ? A : B; });
    const auto image = UIImage::imageWithCGImage(stored, 1, UIImageOrientationRight);
    ASSERT_EQ(image->size(), CGSizeMake(16, 32));
    for (CGSize size : {CGSizeMake(8, 16), CGSizeMake(24, 48)}) {  // reduce, then enlarge
        for (CGFloat quality : {0.2f, 0.9f}) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " q" << quality);
            const auto scaled = image->_imageScaledToSize(size, quality);
            ASSERT_TRUE(scaled);
            EXPECT_EQ(scaled->imageOrientation(), UIImageOrientationUp);
            ASSERT_EQ(scaled->size(), size);
            const auto& out = scaled->CGImage();
            // Allows a difference of 8 in each of the low three bytes, since resampling may shift
            // a value slightly: 20 against 28 passes, 20 against 29 fails. The top byte, alpha, is
            // not compared.
            auto near = [](std::uint32_t p, std::uint32_t q) {
                for (int s = 0; s < 24; s += 8)
                    if (std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)) > 8) return false;
                return true;
            };
            // Looks at the outermost columns alone, because pixels near the seam in the middle may
            // blend the two colours.
            for (int y = 0; y < out->height(); ++y) {
                EXPECT_TRUE(near(pixel(out, 0, y), B)) << "left, row " << y;
                EXPECT_TRUE(near(pixel(out, out->width() - 1, y), A)) << "right, row " << y;
            }
        }
    }
}

TEST(UIImage, ScaledSizesRoundToWholePixels) {
    const auto image = UIImage::imageWithCGImage(makeImage(16, 16, code));
    struct Case {
        CGSize request;
        bool nil;
        int width, height;
    };
    // Sides round to the nearest pixel, 10.4 to 10 and 3.6 to 4, but a small positive side such as
    // 0.3 still gives 1. Zero, negative, NaN and infinite sides give nil, and so does 20000 by
    // 20000, which would be 400 million pixels. The nil rows leave out the expected size, which is
    // not read for them.
    const Case cases[] = {
        {{10.4f, 3.6f}, false, 10, 4},
        {{2262.74169921875f, 1.5f}, false, 2263, 2},
        {{0.3f, 0.3f}, false, 1, 1},
        {{0, 5}, true},
        {{-3, 5}, true},
        {{NAN, 5}, true},
        {{5, INFINITY}, true},
        {{20000, 20000}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.request.width << "x" << c.request.height);
        const auto scaled = image->_imageScaledToSize(c.request, 0.9f);
        if (c.nil) {
            EXPECT_FALSE(scaled);
            continue;
        }
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->CGImage()->width(), c.width);
        EXPECT_EQ(scaled->CGImage()->height(), c.height);
    }
}

// The encoded pixels are already turned, so decoding must report Up or the turn would be applied
// twice. PNG is lossless and is compared pixel for pixel; JPEG is lossy, so its size is checked
// instead, 6 by 4 turned to 4 by 6.
TEST(UIImage, RepresentationsHoldTheUprightPicture) {
    const auto stored = makeImage(6, 4, code);
    const auto image = UIImage::imageWithCGImage(stored, 1, UIImageOrientationLeft);
    const auto png = UIImagePNGRepresentation(image.get());
    ASSERT_TRUE(png);
    auto decoded = platform::decodeImage(*png);
    ASSERT_FALSE(decoded.isError()) << decoded.error().message();
    EXPECT_EQ(decoded.value().orientation, UIImageOrientationUp);
    EXPECT_TRUE(
        samePixels(decoded.value().image, platform::uprightImage(stored, UIImageOrientationLeft)));

    const auto jpeg = UIImageJPEGRepresentation(image.get(), 0.9f);
    ASSERT_TRUE(jpeg);
    auto fromJpeg = platform::decodeImage(*jpeg);
    ASSERT_FALSE(fromJpeg.isError()) << fromJpeg.error().message();
    EXPECT_EQ(fromJpeg.value().image->width(), 4);
    EXPECT_EQ(fromJpeg.value().image->height(), 6);
    EXPECT_EQ(fromJpeg.value().orientation, UIImageOrientationUp);

    EXPECT_FALSE(UIImageJPEGRepresentation(nullptr, 0.5f));
    EXPECT_FALSE(UIImagePNGRepresentation(nullptr));
}

// Gives each test a resources directory with a good picture, dot.png, and a file that cannot be
// decoded, broken.png. The process id in its name keeps test processes that run side by side
// apart.
class ResourceImages : public testing::Test {
protected:
    void SetUp() override {
        // Read before anything can fail: a fatal assertion leaves SetUp early, but TearDown still
        // runs and restores this value.
        m_previous = UIImage::resourcesDirectory();
        m_dir = std::filesystem::temp_directory_path() /
                ("snapora-images-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        const auto png = platform::encodePNG(makeImage(3, 5, code));
        ASSERT_FALSE(png.isError());
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test loads it.
        std::ofstream(m_dir / "dot.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.value().data()),
                   static_cast<std::streamsize>(png.value().size()));
        std::ofstream(m_dir / "broken.png") << "not a picture";
        UIImage::setResourcesDirectory(m_dir.string());
    }
    void TearDown() override {
        UIImage::setResourcesDirectory(m_previous);
        std::filesystem::remove_all(m_dir);
    }

    std::string m_previous;
    std::filesystem::path m_dir;
};

// A second lookup by the same name returns the same object, not a fresh load. The name without its
// extension finds the file too.
TEST_F(ResourceImages, LoadsByNameOnceAndRecordsTheName) {
    const auto first = UIImage::imageNamed("dot.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), CGSizeMake(3, 5));
    EXPECT_EQ(first->resourceName(), "dot.png");
    EXPECT_EQ(UIImage::imageNamed("dot.png"), first);
    EXPECT_EQ(UIImage::imageNamed("dot"), UIImage::imageNamed("dot"));
    EXPECT_EQ(UIImage::imageNamed("dot")->size(), CGSizeMake(3, 5));
}

TEST_F(ResourceImages, MissingBrokenOrEscapingNamesGiveNil) {
    for (const char* name :
         {"missing.png", "broken.png", "", "..", "../images/dot.png", "/etc/passwd"}) {
        EXPECT_FALSE(UIImage::imageNamed(name)) << name;
    }
    EXPECT_FALSE(UIImage::imageWithContentsOfFile((m_dir / "broken.png").string()));
    EXPECT_FALSE(UIImage::imageWithContentsOfFile((m_dir / "nothing").string()));
}

// Images with words in them are drawn again for each language, into a folder of its name; the
// person's language takes those, keeps the English name, and falls back to the plain image.
TEST_F(ResourceImages, ThePersonsLanguageTakesItsOwnDrawingOfAnImage) {
    std::filesystem::create_directories(m_dir / "de");
    const auto png = platform::encodePNG(makeImage(7, 2, code));
    ASSERT_FALSE(png.isError());
    std::ofstream(m_dir / "de" / "dot.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()),
               static_cast<std::streamsize>(png.value().size()));
    std::ofstream(m_dir / "de" / "broken.png") << "not a picture either";
    // Loaded while the language is still English, so that the end of the test can show this very
    // object coming back.
    const auto english = UIImage::imageNamed("dot.png");
    ASSERT_TRUE(english);

    ::setenv("LANGUAGE", "de", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    platform::setUpLocalization(SNAPORA_BINARY_DIR "/locale");
    // Results go into locals and are asserted after the environment and the locale are put back,
    // since a fatal assertion in between would leave German on for later tests.
    const auto german = UIImage::imageNamed("dot.png");
    const auto withoutExtension = UIImage::imageNamed("dot");
    const bool brokenInBoth = !UIImage::imageNamed("broken.png");
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");  // English again, for the binary's other tests

    ASSERT_TRUE(german);
    EXPECT_EQ(german->size(), CGSizeMake(7, 2));
    EXPECT_EQ(german->resourceName(), "dot.png");
    ASSERT_TRUE(withoutExtension);
    EXPECT_EQ(withoutExtension->size(), CGSizeMake(7, 2));
    EXPECT_TRUE(brokenInBoth);
    // English still has its own, the same object as before.
    EXPECT_EQ(UIImage::imageNamed("dot.png"), english);
    EXPECT_EQ(english->size(), CGSizeMake(3, 5));
}

// Holds only while no earlier test has left a directory of its own set.
TEST(UIImage, ResourcesDefaultToTheApplicationsImages) {
    EXPECT_EQ(UIImage::resourcesDirectory(), std::string(SNAPORA_RESOURCES_DIR) + "/images");
}

}  // namespace
