#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/graphics/Resampler.h"
#include "PixelTestSupport.h"

namespace {

using platform::ResampleFilter;
using platform::resampleImage;


CGImageRef constant(int width, int height, CGPixelFormat format, std::array<int, 4> value) {
    return makeImage(width, height, format, [&](int, int) { return value; });
}

// A smooth but uneven picture: sums of waves, so every filter tap matters.
CGImageRef waves(int width, int height, CGPixelFormat format = CGPixelFormat::BGRX) {
    return makeImage(width, height, format, [&](int x, int y) {
        int b = int(127.5 + 100 * std::sin(x * 0.11) * std::cos(y * 0.07));
        int g = int(127.5 + 90 * std::sin((x + y) * 0.05));
        int r = int(127.5 + 120 * std::cos(x * 0.031 - y * 0.023));
        if (format == CGPixelFormat::BGRX) return std::array<int, 4>{b, g, r, 255};
        int a = 64 + (x * 3 + y) % 192;
        return std::array<int, 4>{b * a / 255, g * a / 255, r * a / 255, a};
    });
}

const ResampleFilter kFilters[] = {ResampleFilter::Lanczos3, ResampleFilter::Bilinear};

TEST(Resampler, SizesNotPositiveOrTooLargeGiveNull) {
    auto source = constant(8, 8, CGPixelFormat::BGRX, {1, 2, 3, 255});
    const std::array<int, 2> sizes[] = {{0, 10}, {10, 0}, {-1, 5}, {5, -3}, {0, 0}, {20000, 20000}};
    for (auto [w, h] : sizes)
        EXPECT_FALSE(resampleImage(source, w, h, ResampleFilter::Lanczos3)) << w << " x " << h;
    EXPECT_FALSE(resampleImage(nullptr, 10, 10, ResampleFilter::Lanczos3));
}

// Filter weights sum to one everywhere, edges included: a flat picture stays flat, exactly.
TEST(Resampler, ConstantPictureStaysConstant) {
    struct Case {
        CGPixelFormat format;
        std::array<int, 4> value;
    };
    const Case cases[] = {{CGPixelFormat::BGRX, {17, 128, 250, 255}},
                          {CGPixelFormat::BGRAPremultiplied, {40, 100, 7, 128}}};
    const std::array<int, 2> sizes[] = {{100, 61}, {11, 7}, {1, 1}, {37, 23}, {600, 5}};
    const std::array<int, 2> sources[] = {{37, 23}, {1, 1}, {1, 40}};
    for (const auto& c : cases) {
        for (auto [sw, sh] : sources) {
            auto source = constant(sw, sh, c.format, c.value);
            for (auto filter : kFilters) {
                for (auto [w, h] : sizes) {
                    auto out = resampleImage(source, w, h, filter);
                    ASSERT_TRUE(out);
                    ASSERT_EQ(out->width(), w);
                    ASSERT_EQ(out->height(), h);
                    ASSERT_EQ(out->format(), c.format);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            for (int k = 0; k < 4; ++k)
                                ASSERT_EQ(out->row(y)[4 * x + k], c.value[std::size_t(k)])
                                    << sw << "x" << sh << " -> " << w << "x" << h << " at " << x
                                    << "," << y;
                }
            }
        }
    }
}

std::array<double, 3> meanColour(const CGImageRef& image) {
    std::array<double, 3> sum{};
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            for (int c = 0; c < 3; ++c) sum[std::size_t(c)] += image->row(y)[4 * x + c];
    for (auto& s : sum) s /= double(image->width()) * image->height();
    return sum;
}

TEST(Resampler, MeanSurvivesWithinTolerance) {
    auto source = waves(200, 150);
    auto before = meanColour(source);
    for (auto filter : kFilters) {
        for (auto [w, h] : {std::array<int, 2>{283, 212}, {141, 106}, {400, 75}}) {
            auto out = resampleImage(source, w, h, filter);
            ASSERT_TRUE(out);
            auto after = meanColour(out);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(after[std::size_t(c)], before[std::size_t(c)], 1.0) << w << "x" << h;
        }
    }
}

TEST(Resampler, HalfWidthOfOneRow) {
    auto source = makeImage(100, 1, CGPixelFormat::BGRX, [](int x, int) {
        return std::array<int, 4>{x * 2, 50, 200, 255};
    });
    for (auto filter : kFilters) {
        auto out = resampleImage(source, 50, 1, filter);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width(), 50);
        EXPECT_EQ(out->height(), 1);
        // Output pixel x covers source pixels 2x and 2x + 1, whose mean is 4x + 1.
        for (int x = 3; x < 47; ++x) EXPECT_NEAR(out->row(0)[4 * x], 4 * x + 1, 1) << x;
    }
}

// Pixel centres map as (x + 0.5) * scale - 0.5: a ramp doubled in width is still the same
// ramp at the mapped positions, away from the clamped edges.
TEST(Resampler, PixelCentresAlign) {
    auto source = makeImage(64, 8, CGPixelFormat::BGRX, [](int x, int) {
        return std::array<int, 4>{x * 3, 0, 0, 255};
    });
    for (auto filter : kFilters) {
        auto out = resampleImage(source, 128, 8, filter);
        ASSERT_TRUE(out);
        for (int x = 8; x < 120; ++x) {
            double expected = ((x + 0.5) * 0.5 - 0.5) * 3;
            EXPECT_NEAR(out->row(4)[4 * x], expected, 1.0) << x;
        }
    }
}

// The picture is split into bands that run on threads; the seams must not show.
TEST(Resampler, ThreadedBandsMatchOneThread) {
    for (auto format : {CGPixelFormat::BGRX, CGPixelFormat::BGRAPremultiplied}) {
        auto source = waves(1200, 900, format);
        for (auto [w, h] : {std::array<int, 2>{1697, 1273}, {1500, 700}}) {
            auto single = resampleImage(source, w, h, ResampleFilter::Lanczos3, 1);
            auto banded = resampleImage(source, w, h, ResampleFilter::Lanczos3, 4);
            ASSERT_TRUE(single && banded);
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int i = 0; i < 4 * w; ++i)
                    worst = std::max(worst, std::abs(single->row(y)[i] - banded->row(y)[i]));
            EXPECT_LE(worst, 1) << w << "x" << h;
        }
    }
}

// A job given one thread's share of the cores resamples on that thread alone, and the share
// belongs to the thread that set it.
TEST(Resampler, ThreadShareCapsTheCoresOfItsThread) {
    const int cores = platform::usableCores();
    platform::setThreadShare(1);
    EXPECT_EQ(platform::usableCores(), 1);
    EXPECT_EQ(platform::resampleTileCount(6000, 4000, 0), 1);
    int other = 0;
    std::thread([&] { other = platform::usableCores(); }).join();
    EXPECT_EQ(other, cores);
    platform::setThreadShare(0);
    EXPECT_EQ(platform::usableCores(), cores);
}

// Lanczos overshoots at hard edges; premultiplied colour must still never exceed alpha, and
// opaque pictures keep their filler byte. Squares of white at alpha 200 beside opaque black:
// at each edge alpha dips below 200 on the white side while the colour rises above it.
TEST(Resampler, OutputStaysValidAtHardEdges) {
    auto checker = makeImage(40, 40, CGPixelFormat::BGRAPremultiplied, [](int x, int y) {
        bool on = ((x / 5) + (y / 5)) % 2 == 0;
        return on ? std::array<int, 4>{200, 200, 200, 200} : std::array<int, 4>{0, 0, 0, 255};
    });
    auto out = resampleImage(checker, 97, 61, ResampleFilter::Lanczos3);
    ASSERT_TRUE(out);
    for (int y = 0; y < out->height(); ++y)
        for (int x = 0; x < out->width(); ++x) {
            const std::uint8_t* p = out->row(y) + 4 * x;
            ASSERT_TRUE(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]) << x << "," << y;
        }

    auto opaque = resampleImage(waves(40, 40), 57, 57, ResampleFilter::Lanczos3);
    ASSERT_TRUE(opaque);
    for (int y = 0; y < 57; ++y)
        for (int x = 0; x < 57; ++x) ASSERT_EQ(opaque->row(y)[4 * x + 3], 255);
}

// Every planar buffer of the resampler ends exactly where an unreadable page begins, so a
// read past any buffer's end faults instead of passing unseen.
struct GuardedBlocks {
    std::mutex mutex;
    std::map<void*, std::pair<void*, std::size_t>> mappings;  // block -> its mapping
};
GuardedBlocks& guarded() {
    static GuardedBlocks blocks;
    return blocks;
}

void* allocateBeforeGuardPage(std::size_t bytes) {
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t usable = (bytes + page - 1) / page * page;
    void* map = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (map == MAP_FAILED) return nullptr;
    auto* base = static_cast<std::uint8_t*>(map);
    mprotect(base + usable, page, PROT_NONE);
    void* block = base + usable - bytes;  // bytes is a multiple of 64: the block stays aligned
    std::lock_guard lock(guarded().mutex);
    guarded().mappings[block] = {map, usable + page};
    return block;
}

void releaseGuarded(void* block) {
    if (!block) return;
    std::lock_guard lock(guarded().mutex);
    auto found = guarded().mappings.find(block);
    if (found == guarded().mappings.end()) return;
    munmap(found->second.first, found->second.second);
    guarded().mappings.erase(found);
}

// Widths whose rows fill their buffers' stride exactly; a row needs slack for zimg's last read.
TEST(Resampler, BuffersAreNotReadPastTheirEnd) {
    platform::testing::setScratchAllocator(allocateBeforeGuardPage, releaseGuarded);
    for (int width : {32, 64, 96, 128, 640}) {
        const int height = width * 3 / 4;
        for (auto format : {CGPixelFormat::BGRX, CGPixelFormat::BGRAPremultiplied}) {
            auto source = waves(width, height, format);
            for (auto [w, h] : {std::array<int, 2>{int(width * 1.4142135623730951 + 0.5),
                                                   int(height * 1.4142135623730951 + 0.5)},
                                {width / 2, height / 2},
                                {width * 2, height}}) {
                for (auto filter : kFilters)
                    EXPECT_TRUE(resampleImage(source, w, h, filter, 2)) << width << " -> " << w;
            }
        }
    }
    platform::testing::setScratchAllocator(nullptr, nullptr);
}

}  // namespace
