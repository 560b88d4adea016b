// The image operations in memory, on one core (the process pins itself to its first CPU, so the
// resampler keeps to one thread too). Targets for 3 MP pictures: supersize under 25 ms,
// unsupersize of the 6 MP result under 15 ms, cropToAspectRatio under 5 ms,
// convertToGreyscale under 20 ms. Quality: supersize and unsupersize against an exact
// double-precision Lanczos-3 (pixel centres at (x + 0.5) * scale - 0.5, edges clamped, the
// kernel widened by the scale when reducing), as PSNR in dB; the target is at least 60.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/AspectRatioFactory.h"
#include "app/UIImage-Scale.h"
#include "platform/graphics/ImageCodecs.h"

namespace {

// The real photo when it is there; else a smooth synthetic picture of the same size.
std::shared_ptr<UIImage> photo() {
    // The first call fills the static. Each benchmark calls photo() before its loop, so neither
    // decoding nor drawing the substitute is ever timed.
    static std::shared_ptr<UIImage> image = [] {
        auto decoded = platform::decodeImageFile(SNAPORA_FIXTURES_DIR "/photo-2048x1536.jpg");
        if (!decoded.isError()) return UIImage::imageWithCGImage(decoded.value().image);
        // The PSNR figures depend on the picture's content, so a run without the fixture does not
        // compare with one that had it.
        std::fprintf(stderr, "image_ops_bench: no photo fixture, using a synthetic picture\n");
        auto target = CGImage::allocate(2048, 1536, CGPixelFormat::BGRX);
        for (int y = 0; y < 1536; ++y)
            for (int x = 0; x < 2048; ++x) {
                std::uint8_t* p = target.pixels + target.image->bytesPerRow() * y + 4 * x;
                // The amplitudes keep the channels within 27.5..227.5, 37.5..217.5 and 7.5..247.5,
                // so the casts to 8 bits cannot wrap.
                p[0] = std::uint8_t(127.5 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03));
                p[1] = std::uint8_t(127.5 + 90 * std::sin((x + y) * 0.02));
                p[2] = std::uint8_t(127.5 + 120 * std::cos(x * 0.011 - y * 0.013));
                p[3] = 255;
            }
        return UIImage::imageWithCGImage(target.image);
    }();
    return image;
}

std::shared_ptr<UIImage> supersizedPhoto() {
    // Enlarged once and kept, so the reducing benchmark's loop pays nothing for making its input.
    static std::shared_ptr<UIImage> image = supersize(*photo());
    return image;
}

void BM_Supersize3MP(benchmark::State& state) {
    auto image = photo();
    for (auto _ : state) benchmark::DoNotOptimize(supersize(*image));
}
BENCHMARK(BM_Supersize3MP)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Unsupersize6MP(benchmark::State& state) {
    auto image = supersizedPhoto();
    for (auto _ : state) benchmark::DoNotOptimize(unsupersize(*image));
}
BENCHMARK(BM_Unsupersize6MP)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CropToAspectRatio3MP(benchmark::State& state) {
    // "16:9 Widescreen HD" on a portrait-held photo: a quarter turn and a cut.
    auto record = AspectRatioFactory::sharedInstance()->aspectRatioForIndex(9);
    auto orientation = static_cast<UIImageOrientation>(state.range(0));
    // Both arguments wrap the same bitmap and differ only in orientation, so the gap between their
    // times is the cost of handling the turn.
    auto image = UIImage::imageWithCGImage(photo()->CGImage(), 1, orientation);
    for (auto _ : state) benchmark::DoNotOptimize(cropToAspectRatio(*image, record.get()));
}
BENCHMARK(BM_CropToAspectRatio3MP)
    ->Arg(UIImageOrientationUp)
    ->Arg(UIImageOrientationRight)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void BM_ConvertToGreyscale3MP(benchmark::State& state) {
    auto orientation = static_cast<UIImageOrientation>(state.range(0));
    auto image = UIImage::imageWithCGImage(photo()->CGImage(), 1, orientation);
    for (auto _ : state) benchmark::DoNotOptimize(convertToGreyscale(*image));
}
BENCHMARK(BM_ConvertToGreyscale3MP)
    ->Arg(UIImageOrientationUp)
    ->Arg(UIImageOrientationRight)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Exact separable Lanczos-3 in doubles, rounded to 8 bits like the result.
std::vector<double> lanczosAxis(int source, int target, std::vector<int>& first,
                                std::vector<int>& count) {
    // Source pixels per target pixel: above 1 when reducing, below 1 when enlarging. Halving gives
    // scale 2, support 6 and 13 taps; any enlargement keeps widen at 1, hence support 3 and 7
    // taps.
    const double scale = double(source) / target;
    const double widen = std::max(1.0, scale);
    const double support = 3 * widen;
    auto lanczos = [](double x) {
        // The formula below is 0/0 here; its limit is 1.
        if (x == 0) return 1.0;
        if (std::fabs(x) >= 3) return 0.0;
        const double px = M_PI * x;
        // sinc(x) * sinc(x / 3) with the two divisions gathered into one.
        return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
    };
    const int taps = int(std::ceil(support)) * 2 + 1;
    std::vector<double> weights(std::size_t(target) * taps, 0.0);
    first.assign(target, 0);
    // The count is the same for every target pixel, and the caller also uses it as the stride into
    // the weights, so it must stay equal to taps.
    count.assign(target, taps);
    for (int x = 0; x < target; ++x) {
        const double centre = (x + 0.5) * scale - 0.5;
        // The first whole position strictly inside the support. Enlarging 4 pixels to 8, target 0
        // has its centre at -0.25 and starts at -3, so the 7 taps cover -3..3 and the last, 3.25
        // away, weighs 0. Positions outside the source are left for the caller to clamp.
        const int start = int(std::floor(centre - support)) + 1;
        first[x] = start;
        double sum = 0;
        for (int k = 0; k < taps; ++k) {
            const double w = lanczos((start + k - centre) / widen);
            weights[std::size_t(x) * taps + k] = w;
            sum += w;
        }
        // Sampling the kernel at whole positions does not sum to exactly 1. Dividing by the sum
        // makes a flat area keep its value.
        for (int k = 0; k < taps; ++k) weights[std::size_t(x) * taps + k] /= sum;
    }
    return weights;
}

// Works in two passes, across and then down. The intermediate rows have the target's width but the
// source's height, and stay unrounded so that the only rounding is the last one. The fourth byte
// of a pixel is ignored.
std::vector<double> exactLanczos(const CGImage& source, int width, int height) {
    std::vector<int> fx, cx, fy, cy;
    const auto wx = lanczosAxis(source.width(), width, fx, cx);
    const auto wy = lanczosAxis(source.height(), height, fy, cy);
    const int sw = source.width(), sh = source.height();
    std::vector<double> rows(std::size_t(width) * sh * 3);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int k = 0; k < cx[x]; ++k) {
                    // A tap beyond the edge reads the edge pixel again, so the weights still add
                    // up to 1 there.
                    const int sx = std::clamp(fx[x] + k, 0, sw - 1);
                    v += wx[std::size_t(x) * cx[x] + k] * source.row(y)[4 * sx + c];
                }
                rows[(std::size_t(y) * width + x) * 3 + c] = v;
            }
    std::vector<double> out(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int k = 0; k < cy[y]; ++k) {
                    const int sy = std::clamp(fy[y] + k, 0, sh - 1);
                    v += wy[std::size_t(y) * cy[y] + k] *
                         rows[(std::size_t(sy) * width + x) * 3 + c];
                }
                // The kernel has negative lobes, so a sharp edge can overshoot: 262.3 becomes 255
                // and -4.1 becomes 0.
                out[(std::size_t(y) * width + x) * 3 + c] = std::clamp(std::round(v), 0.0, 255.0);
            }
    return out;
}

// The reference must have the result's width and height, as it is indexed by them with three
// values a pixel, against four bytes in the bitmap.
double psnr(const CGImage& result, const std::vector<double>& reference) {
    double squares = 0;
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = result.row(y)[4 * x + c] -
                                 reference[(std::size_t(y) * result.width() + x) * 3 + c];
                squares += d * d;
            }
    const double mse = squares / (double(result.width()) * result.height() * 3);
    // Identical pictures would divide by zero, so they report 99. The 60 dB target corresponds to
    // a mean squared error of about 0.065, since 65025 / 0.065 is about a million.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_QualityAgainstExactLanczos3(benchmark::State& state) {
    auto source = photo();
    // Both conversions happen before the loop, so the time shown is that of the exact reference
    // and the comparison, not of supersize or unsupersize.
    auto up = supersize(*source);
    auto down = unsupersize(*up);
    double upPSNR = 0, downPSNR = 0;
    for (auto _ : state) {
        const auto& big = *up->CGImage();
        upPSNR = psnr(big, exactLanczos(*source->CGImage(), big.width(), big.height()));
        const auto& small = *down->CGImage();
        // The reference is computed from the enlarged 8-bit picture, the same input unsupersize
        // had, so the first step's error does not count against the second.
        downPSNR = psnr(small, exactLanczos(big, small.width(), small.height()));
    }
    state.counters["supersize_dB"] = upPSNR;
    state.counters["unsupersize_dB"] = downPSNR;
}
// One pass is enough: the same pictures give the same decibels each time, and the direct sums in
// doubles are slow.
BENCHMARK(BM_QualityAgainstExactLanczos3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // One core: the figures are per core, and the resampler sizes its thread count by affinity.
    cpu_set_t set;
    // When the mask cannot be read, the benchmarks still run, but unpinned, and their figures may
    // then cover several threads. Pinning has to come before any benchmark runs, which is why main
    // is written out here.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) {
                CPU_ZERO(&set);
                CPU_SET(cpu, &set);
                sched_setaffinity(0, sizeof set, &set);
                break;
            }
    }
    // Initialize removes the flags it knows from argv, so whatever the next check finds is a
    // mistyped or unsupported one, and it ends the process before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
