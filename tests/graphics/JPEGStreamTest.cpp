#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "PixelTestSupport.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/JPEGStream.h"
#include "platform/graphics/Resampler.h"
#include "platform/graphics/StreamingResize.h"

namespace {

using platform::JPEGRowDecoder;
using platform::JPEGStripEncoder;

// Detail everywhere, so a misplaced strip or a lost restart shows.
CGImageRef photoLike(int width, int height) {
    return makeImage(width, height, CGPixelFormat::BGRX, [](int x, int y) {
        int b = int(127.5 + 100 * std::sin(x * 0.21) * std::cos(y * 0.13));
        int g = int(127.5 + 90 * std::sin((x + 2 * y) * 0.07));
        int r = (x * 7 + y * 3) % 256;
        return std::array<int, 4>{b, g, r, 255};
    });
}

std::vector<std::uint8_t> jpegOf(const CGImageRef& image) {
    auto encoded = platform::encodeJPEG(image, platform::JPEGOptions{});
    EXPECT_FALSE(encoded.isError());
    return encoded.isError() ? std::vector<std::uint8_t>{} : encoded.value();
}

CGImageRef decoded(const std::vector<std::uint8_t>& bytes) {
    auto image = platform::decodeImage(bytes);
    EXPECT_FALSE(image.isError()) << image.error().message();
    return image.isError() ? nullptr : image.value().image;
}

int worstDifference(const CGImageRef& a, const CGImageRef& b) {
    EXPECT_EQ(a->width(), b->width());
    EXPECT_EQ(a->height(), b->height());
    int worst = 0;
    for (int y = 0; y < std::min(a->height(), b->height()); ++y)
        for (int x = 0; x < std::min(a->width(), b->width()); ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(a->row(y)[4 * x + c] - b->row(y)[4 * x + c]));
    return worst;
}

std::size_t restartMarkers(const std::vector<std::uint8_t>& jpeg) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) ++count;
    return count;
}

platform::ErrorOr<std::vector<std::uint8_t>> encodeInStrips(const CGImageRef& image, bool subsampling420) {
    JPEGStripEncoder encoder(image->width(), image->height(), 90, subsampling420,
                             JPEGStripEncoder::Input::BGRX);
    // Out of order, as threads may finish them.
    for (int s = encoder.stripCount() - 1; s >= 0; --s) {
        auto failure = encoder.encodeStrip(s, image->row(s * encoder.stripRows()),
                                           image->bytesPerRow());
        if (failure) return *failure;
    }
    return encoder.finish();
}

// Strips joined by restart markers decode to the pixels one pass of the whole-picture encoder
// gives, at sizes that end in part of a coding block and with one strip or many.
TEST(JPEGStripEncoder, StripsDecodeToTheWholePicturesPixels) {
    const std::array<int, 2> sizes[] = {{1, 1}, {17, 9}, {300, 64}, {301, 65}, {640, 479}};
    for (auto [w, h] : sizes) {
        auto image = photoLike(w, h);
        auto strips = encodeInStrips(image, true);
        ASSERT_FALSE(strips.isError()) << strips.error().message();
        JPEGStripEncoder shape(w, h, 90, true, JPEGStripEncoder::Input::BGRX);
        EXPECT_EQ(restartMarkers(strips.value()), std::size_t(shape.stripCount() - 1)) << w;
        EXPECT_EQ(worstDifference(decoded(strips.value()), decoded(jpegOf(image))), 0)
            << w << " x " << h;
    }
}

TEST(JPEGStripEncoder, GreyStripsHoldOneComponent) {
    const int w = 123, h = 150;
    std::vector<std::uint8_t> grey(std::size_t(w) * h);
    for (int i = 0; i < w * h; ++i) grey[std::size_t(i)] = std::uint8_t((i * 13) % 251);
    JPEGStripEncoder encoder(w, h, 90, true, JPEGStripEncoder::Input::Grey);
    for (int s = 0; s < encoder.stripCount(); ++s)
        ASSERT_FALSE(encoder.encodeStrip(s, grey.data() + std::size_t(w) * s * encoder.stripRows(),
                                         std::size_t(w)));
    auto jpeg = encoder.finish();
    ASSERT_FALSE(jpeg.isError());
    auto image = decoded(jpeg.value());
    ASSERT_TRUE(image);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = image->row(y) + 4 * x;
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
            worst = std::max(worst, std::abs(p[1] - grey[std::size_t(y * w + x)]));
        }
    EXPECT_LE(worst, 40);  // q90 of a hard pattern; a lost strip would be far off
}

// The streamed result is the whole-picture path's: decode, resample, encode. With threads the
// tiles split the columns but keep one graph's taps, so the result does not change.
TEST(StreamingResize, MatchesTheWholePicturePath) {
    const auto source = jpegOf(photoLike(700, 525));
    const std::array<int, 2> targets[] = {{990, 742}, {495, 371}, {700, 1}};
    for (auto [w, h] : targets) {
        auto whole = platform::resampleImage(decoded(source), w, h,
                                             platform::ResampleFilter::Lanczos3, 1);
        ASSERT_TRUE(whole);
        auto expected = decoded(jpegOf(whole));
        for (int threads : {1, 2, 5}) {
            auto decoder = JPEGRowDecoder::open(source);
            ASSERT_FALSE(decoder.isError());
            platform::StreamOptions options;
            options.maxThreads = threads;
            options.pixelsForThreads = 0;  // threads even for these small pictures
            auto streamed = platform::streamResizeJPEG(*decoder.value(), w, h,
                                                       platform::ResampleFilter::Lanczos3, options);
            ASSERT_FALSE(streamed.isError()) << streamed.error().message();
            EXPECT_LE(worstDifference(decoded(streamed.value()), expected), threads == 1 ? 0 : 1)
                << w << " x " << h << " on " << threads << " threads";
        }
    }
}

// Colour that changes fast but smoothly, so that a chroma plane out of place by a fraction of
// a sample shows, while the two paths' different chroma filters stay within a few levels.
CGImageRef colourWaves(int width, int height) {
    return makeImage(width, height, CGPixelFormat::BGRX, [](int x, int y) {
        int b = int(127.5 + 110 * std::sin(x * 0.31 + y * 0.05));
        int g = int(127.5 + 60 * std::cos(y * 0.23) * std::sin(x * 0.11));
        int r = int(127.5 + 110 * std::cos(x * 0.07 - y * 0.29));
        return std::array<int, 4>{b, g, r, 255};
    });
}

// Mean absolute difference over the colour channels, in levels.
double meanDifference(const CGImageRef& a, const CGImageRef& b) {
    double sum = 0;
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(a->row(y)[4 * x + c] - b->row(y)[4 * x + c]);
    return sum / (3.0 * a->width() * a->height());
}

// Read as the file's own planes, the result is the whole-picture path's up to the chroma
// filters (the whole path upsamples, converts and downsamples chroma; the planes are resampled
// once): odd sizes, both samplings in and out, up and down, one thread or several.
TEST(StreamingResize, PlanesMatchTheWholePicturePath) {
    struct Case {
        int width, height;
        bool source420, target420;
        int targetWidth, targetHeight;
    };
    const Case cases[] = {{700, 525, true, true, 990, 742},   {701, 525, true, true, 991, 743},
                          {701, 527, true, true, 496, 373},   {640, 480, false, true, 905, 679},
                          {641, 481, true, false, 906, 680},  {333, 217, false, false, 235, 153}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " to " << c.targetWidth
                                        << " x " << c.targetHeight);
        platform::JPEGOptions coding;
        coding.chromaSubsampling420 = c.source420;
        auto encoded = platform::encodeJPEG(colourWaves(c.width, c.height), coding);
        ASSERT_FALSE(encoded.isError());
        const auto& source = encoded.value();
        auto whole = platform::resampleImage(decoded(source), c.targetWidth, c.targetHeight,
                                             platform::ResampleFilter::Lanczos3, 1);
        ASSERT_TRUE(whole);
        platform::JPEGOptions out;
        out.chromaSubsampling420 = c.target420;
        auto expected = decoded(platform::encodeJPEG(whole, out).value());
        auto ideal = platform::resampleImage(colourWaves(c.width, c.height), c.targetWidth,
                                             c.targetHeight, platform::ResampleFilter::Lanczos3, 1);
        CGImageRef single;
        for (int threads : {1, 3}) {
            auto decoder = JPEGRowDecoder::open(source, true);
            ASSERT_FALSE(decoder.isError());
            ASSERT_TRUE(decoder.value()->planar());
            EXPECT_EQ(decoder.value()->chromaShiftX(), c.source420 ? 1 : 0);
            platform::StreamOptions options;
            options.maxThreads = threads;
            options.pixelsForThreads = 0;  // threads even for these small pictures
            options.subsampling420 = c.target420;
            auto streamed = platform::streamResizeJPEG(*decoder.value(), c.targetWidth,
                                                       c.targetHeight,
                                                       platform::ResampleFilter::Lanczos3, options);
            ASSERT_FALSE(streamed.isError()) << streamed.error().message();
            auto image = decoded(streamed.value());
            ASSERT_TRUE(image);
            // Against the exact resampling of the picture before any coding: the planes
            // come at least as close as the whole path, so no plane is out of place.
            EXPECT_LE(meanDifference(image, ideal), meanDifference(expected, ideal) + 0.25)
                << threads << " threads";
            EXPECT_LE(worstDifference(image, ideal), worstDifference(expected, ideal) + 4)
                << threads << " threads";
            if (threads == 1)
                single = image;
            else
                EXPECT_LE(worstDifference(image, single), 1) << threads << " threads";
        }
    }
}

// A photo whose decoding sets the pace and whose bands outnumber the decoded rows held at
// once: the workers sleep between runs of bands, the decoding waits for room, and the last few
// bands must still wake a worker. Whoever codes a strip, the file is the one thread's.
TEST(StreamingResize, PlanesOnSeveralThreadsAreTheOneThreadsFile) {
    platform::JPEGOptions coding;
    coding.chromaSubsampling420 = false;  // the most decoded bytes a band
    auto encoded = platform::encodeJPEG(photoLike(1920, 1440), coding);
    ASSERT_FALSE(encoded.isError());
    std::vector<std::uint8_t> single;
    for (int threads : {1, 3, 6}) {
        auto decoder = JPEGRowDecoder::open(encoded.value(), true);
        ASSERT_FALSE(decoder.isError());
        platform::StreamOptions options;
        options.maxThreads = threads;
        options.pixelsForThreads = 0;
        auto streamed = platform::streamResizeJPEG(*decoder.value(), 1358, 1018,
                                                   platform::ResampleFilter::Lanczos3, options);
        ASSERT_FALSE(streamed.isError()) << streamed.error().message();
        if (threads == 1)
            single = streamed.value();
        else
            EXPECT_TRUE(streamed.value() == single) << threads << " threads";
    }
}

// A grey file, and one of another sampling, keep the BGRX rows.
TEST(JPEGRowDecoder, OnlyYCbCrOfKnownSamplingsComeAsPlanes) {
    JPEGStripEncoder grey(64, 32, 90, true, JPEGStripEncoder::Input::Grey);
    std::vector<std::uint8_t> pixels(64 * 32, 100);
    ASSERT_FALSE(grey.encodeStrip(0, pixels.data(), 64));
    auto file = grey.finish();
    ASSERT_FALSE(file.isError());
    auto decoder = JPEGRowDecoder::open(file.value(), true);
    ASSERT_FALSE(decoder.isError());
    EXPECT_FALSE(decoder.value()->planar());
    auto colour = JPEGRowDecoder::open(jpegOf(photoLike(64, 32)), false);
    ASSERT_FALSE(colour.isError());
    EXPECT_FALSE(colour.value()->planar());
}

// A file cut off in its rows fails with the reason, on one thread or many, and nothing hangs.
TEST(StreamingResize, TruncatedRowsFailWithTheReason) {
    auto source = jpegOf(photoLike(800, 600));
    source.resize(source.size() / 2);
    for (int threads : {1, 4}) {
        platform::StreamOptions options;
        options.maxThreads = threads;
        options.pixelsForThreads = 0;  // threads even for these small pictures
        for (bool planes : {false, true}) {
            auto decoder = JPEGRowDecoder::open(source, planes);
            ASSERT_FALSE(decoder.isError());
            auto resized = platform::streamResizeJPEG(*decoder.value(), 1131, 849,
                                                      platform::ResampleFilter::Lanczos3, options);
            ASSERT_TRUE(resized.isError());
            EXPECT_TRUE(resized.error().is(platform::ErrorCode::Truncated))
                << resized.error().message();
        }

        auto again = JPEGRowDecoder::open(source);
        ASSERT_FALSE(again.isError());
        auto grey = platform::streamGreyJPEG(*again.value(), {}, options);
        ASSERT_TRUE(grey.isError());
        EXPECT_TRUE(grey.error().is(platform::ErrorCode::Truncated)) << grey.error().message();
    }
}

TEST(StreamingResize, GreyIsTheGreenOfEachPixel) {
    auto photo = photoLike(640, 400);
    const auto source = jpegOf(photo);
    auto colour = decoded(source);
    for (int threads : {1, 4}) {
        auto decoder = JPEGRowDecoder::open(source);
        ASSERT_FALSE(decoder.isError());
        platform::StreamOptions options;
        options.maxThreads = threads;
        options.pixelsForThreads = 0;  // threads even for these small pictures
        auto grey = platform::streamGreyJPEG(*decoder.value(), {}, options);
        ASSERT_FALSE(grey.isError());
        // The same grey picture coded by the whole-picture encoder decodes the same.
        auto expected = CGImage::allocate(640, 400, CGPixelFormat::BGRX);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) {
                const std::uint8_t g = colour->row(y)[4 * x + 1];
                std::uint8_t* p = expected.pixels + expected.image->bytesPerRow() * y + 4 * x;
                p[0] = p[1] = p[2] = g;
                p[3] = 255;
            }
        EXPECT_LE(worstDifference(decoded(grey.value()), decoded(jpegOf(expected.image))), 1);
    }
}

}  // namespace
