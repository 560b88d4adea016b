// Codec and resampler speed, and the resampler's accuracy against an exact Lanczos-3 on a
// real photo (the PSNR_dB counter; 60 dB or more is the bar).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/FileSystem.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/Resampler.h"

namespace {

// Times JPEG decoding, JPEG encoding and resampling on one photo, then scores two resampling paths
// against a slow reference worked out in doubles. The inputs form a chain of function statics: the
// file's bytes, the picture decoded from them, and that picture enlarged, each made on first use
// and shared by later benchmarks. The timing benchmarks measure the platform calls directly. The
// quality ones pass a measuring function to reportPSNR; it resamples a picture, repeats the work
// with resample1D over rows and then columns, and turns the squared difference into decibels.
const std::vector<std::uint8_t>& photoBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        auto read = platform::readFile(std::string(SNAPORA_FIXTURES_DIR) + "/photo-2048x1536.jpg");
        if (read.isError()) {
            std::fprintf(stderr, "%s\n", read.error().message().c_str());
            std::abort();
        }
        return read.releaseValue();
    }();
    return bytes;
}

// Decoded once and kept for the whole run. A failed decode aborts, since nearly every benchmark
// here needs this picture.
const CGImageRef& photo() {
    static const CGImageRef image = [] {
        auto decoded = platform::decodeImage(photoBytes());
        if (decoded.isError()) {
            std::fprintf(stderr, "%s\n", decoded.error().message().c_str());
            std::abort();
        }
        return decoded.value().image;
    }();
    return image;
}

// About 1.414 times each side, so twice the pixels: 3.1 million become 6.3 million. It is the
// input for the encoder and for every reducing case.
const CGImageRef& enlargedPhoto() {
    static const CGImageRef image =
        platform::resampleImage(photo(), 2896, 2172, platform::ResampleFilter::Lanczos3);
    return image;
}

void BM_DecodeJPEG3MP(benchmark::State& state) {
    // Fetched before the loop, so reading the file is not timed.
    const auto& bytes = photoBytes();
    for (auto _ : state) {
        auto decoded = platform::decodeImage(bytes);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeJPEG3MP)->Unit(benchmark::kMillisecond);

void BM_EncodeJPEG6MP(benchmark::State& state) {
    // Taken before the loop, so that the decode and enlargement behind it stay out of the
    // encoder's time.
    const auto& image = enlargedPhoto();
    platform::JPEGOptions options;
    options.quality = 90;
    for (auto _ : state) {
        auto bytes = platform::encodeJPEG(image, options);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeJPEG6MP)->Unit(benchmark::kMillisecond);

// Arguments: direction (0 enlarge 2048 x 1536 -> 2896 x 2172, 1 reduce back), threads
// (1, or 0 for the resampler's own choice).
void BM_Resample(benchmark::State& state) {
    bool enlarge = state.range(0) == 0;
    const auto& source = enlarge ? photo() : enlargedPhoto();
    int w = enlarge ? 2896 : 2048, h = enlarge ? 2172 : 1536;
    for (auto _ : state) {
        auto out = platform::resampleImage(source, w, h, platform::ResampleFilter::Lanczos3,
                                           int(state.range(1)));
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(std::string(enlarge ? "2048x1536->2896x2172" : "2896x2172->2048x1536") +
                   (state.range(1) == 0
                        ? " default threads"
                        : " at most " + std::to_string(state.range(1)) + " threads"));
}
// Wall-clock time, because the library's default CPU time counts the main thread only and would
// miss work done on helper threads.
BENCHMARK(BM_Resample)
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 4})
    ->Args({1, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One thread and the same sizes as BM_Resample's {0, 1} case, so the two show what the filter
// alone costs.
void BM_ResampleBilinear(benchmark::State& state) {
    for (auto _ : state) {
        auto out =
            platform::resampleImage(photo(), 2896, 2172, platform::ResampleFilter::Bilinear, 1);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ResampleBilinear)->Unit(benchmark::kMillisecond);

// ---- exact reference ----

double lanczos3(double x) {
    x = std::abs(x);
    // The formula below is 0/0 at zero, where the kernel's limit is 1.
    if (x < 1e-12) return 1;
    if (x >= 3) return 0;
    double px = M_PI * x;
    // sinc(x) * sinc(x / 3) as a single fraction. At x = 1.5 it gives 3 * -1 * 1 / 22.2, about
    // -0.135; such negative lobes can push results outside 0 to 255.
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Separable Lanczos-3 in doubles: centres at (x + 0.5) * scale - 0.5, the kernel widened by
// the scale when reducing, sample positions clamped to the edges, weights normalised.
std::vector<double> resample1D(const std::vector<double>& in, int inLength, int outLength,
                               int count, int stride, int step) {
    // in holds `count` lines of inLength samples; element (line, i) is at
    // line * stride + i * step. Returns the same layout with outLength samples per line.
    double scale = double(inLength) / outLength;
    // Reducing 2896 to 2048 has scale 1.414, so the kernel reaches 4.24 samples each way;
    // enlarging keeps it at 3.
    double widen = std::max(1.0, scale);
    double support = 3 * widen;
    int outStride = stride == 1 ? 1 : outLength;  // stride 1 means lines are columns
    std::vector<double> out(std::size_t(count) * outLength);
    std::vector<double> weights;
    std::vector<int> taps;
    for (int o = 0; o < outLength; ++o) {
        double centre = (o + 0.5) * scale - 0.5;
        // Takes just the samples strictly inside the support, as the kernel is zero at its ends.
        // Enlarging 2048 to 2896, output 0 has its centre at -0.146, so first is -3 and last is 2:
        // six taps.
        int first = int(std::floor(centre - support)) + 1;
        int last = int(std::ceil(centre + support)) - 1;
        weights.clear();
        taps.clear();
        double total = 0;
        for (int j = first; j <= last; ++j) {
            // The weight uses the unclamped position while the tap is clamped, so an edge sample
            // is counted again for each position beyond the edge.
            double w = lanczos3((j - centre) / widen);
            weights.push_back(w);
            taps.push_back(std::clamp(j, 0, inLength - 1));
            total += w;
        }
        // Weights depend on the output position alone, so one set serves every line.
        for (int line = 0; line < count; ++line) {
            double sum = 0;
            for (std::size_t k = 0; k < weights.size(); ++k)
                sum += weights[k] * in[std::size_t(line) * stride + std::size_t(taps[k]) * step];
            // Rows are written packed, outLength apart. Columns are written count apart, which
            // keeps the input's layout only if step equals count, as it does for the callers here
            // (both are width).
            std::size_t at =
                stride == 1 ? std::size_t(o) * count + line : std::size_t(line) * outStride + o;
            out[at] = sum / total;
        }
    }
    return out;
}

// Reads pixels as four bytes, compares the first three and ignores the fourth.
double psnrAgainstExact(const CGImageRef& source, int width, int height) {
    auto fast = platform::resampleImage(source, width, height, platform::ResampleFilter::Lanczos3);
    // A failed resample scores 0 dB, far below the bar.
    if (!fast) return 0;
    int sw = source->width(), sh = source->height();
    double squared = 0;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> plane(std::size_t(sw) * sh);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) plane[std::size_t(y) * sw + x] = source->row(y)[4 * x + c];
        // Rows first (sh lines of sw samples), then columns (width lines of sh samples).
        auto rows = resample1D(plane, sw, width, sh, sw, 1);
        auto cols = resample1D(rows, sh, height, width, 1, width);  // out[y * width + x]
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rounded and clamped like a stored byte, so the score counts departures from the
                // best possible 8-bit picture, not the rounding itself.
                double exact = std::clamp(std::round(cols[std::size_t(y) * width + x]), 0.0, 255.0);
                double d = exact - fast->row(y)[4 * x + c];
                squared += d * d;
            }
        }
    }
    double mse = squared / (3.0 * width * height);
    // 99 stands for an identical result, where the division would be by zero. 60 dB is a mean
    // squared error of 0.065, about one sample in 15 being off by one.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// PSNR of one resampler against the exact result, enlarging (argument 0) or reducing the photo.
template <typename Measure>
void reportPSNR(benchmark::State& state, Measure measure) {
    bool enlarge = state.range(0) == 0;
    double psnr = 0;
    // The measure derives the exact result from the same source, so reducing the enlarged photo is
    // not charged for the earlier enlargement.
    for (auto _ : state)
        psnr = enlarge ? measure(photo(), 2896, 2172) : measure(enlargedPhoto(), 2048, 1536);
    state.counters["PSNR_dB"] = psnr;
    state.SetLabel(enlarge ? "enlarge" : "reduce");
}

void BM_QualityPSNR(benchmark::State& state) { reportPSNR(state, psnrAgainstExact); }
// The result is the counter, not the time, which includes the slow reference; one pass is enough.
BENCHMARK(BM_QualityPSNR)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The streamed JPEG resizes' own resampler (PlanarBands: bands across, strips down, 15-bit in
// between), on the photo's three channels as full-size planes, against the same exact result.
double planarPSNRAgainstExact(const CGImageRef& source, int width, int height) {
    const int sw = source->width(), sh = source->height();
    const platform::PlanarSize from{sw, sh, 0, 0}, to{width, height, 0, 0};
    auto bands = platform::PlanarBands::create(from, to, platform::ResampleFilter::Lanczos3);
    if (!bands) return 0;
    const int band = bands->bandRows();
    // Whole bands only, as horizontal() is handed bandRows() rows at a time. With a band of 16,
    // 2172 rows would become 2176; the added rows repeat the last real one.
    const int rows = (sh + band - 1) / band * band;
    std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(std::size_t(sw) * rows));
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < sw; ++x)
                planes[std::size_t(c)][std::size_t(y) * sw + x] = source->row(std::min(y, sh - 1))[4 * x + c];
    std::vector<std::vector<std::uint16_t>> across(3);
    // Sized in full before the loop, because row pointers into these buffers are taken below and a
    // later resize could invalidate them.
    for (int c = 0; c < 3; ++c) across[std::size_t(c)].resize(bands->intermediateStride(c) * rows + 64);
    std::vector<std::uint8_t> scratch(bands->scratchBytes() + 64);
    // Rounds the address up to a multiple of 64, for example 100 to 128. That moves it by at most
    // 63 bytes, which the 64 spare ones cover.
    void* aligned = reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(scratch.data()) + 63) / 64 * 64);
    // Every band goes across before any column work starts, so the vertical pass can ask for any
    // intermediate row.
    for (int first = 0; first < rows; first += band) {
        std::vector<const std::uint8_t*> in[3];
        std::vector<std::uint16_t*> out[3];
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < band; ++k) {
                in[c].push_back(planes[std::size_t(c)].data() + std::size_t(first + k) * sw);
                out[c].push_back(across[std::size_t(c)].data() + bands->intermediateStride(c) * (first + k));
            }
        const std::uint8_t* const* source3[3] = {in[0].data(), in[1].data(), in[2].data()};
        std::uint16_t* const* out3[3] = {out[0].data(), out[1].data(), out[2].data()};
        bands->horizontal(source3, out3, aligned);
    }
    // Row length rounded up to a multiple of 16; 2896 and 2048 already are. Reads of result must
    // step by stride, not width.
    const std::size_t stride = (std::size_t(width) + 15) / 16 * 16;
    double squared = 0;
    for (int c = 0; c < 3; ++c) {
        std::vector<std::uint8_t> result(stride * height);
        // Produces all output rows in one call, fetching intermediate rows by number. The callback
        // does not clamp, so row must stay within 0 to rows - 1.
        bands->vertical(c, 0, height, [&](int row) {
            return across[std::size_t(c)].data() + bands->intermediateStride(c) * std::size_t(row);
        }, result.data(), stride);
        // The reference starts from the sh real rows, without the padding, since resample1D clamps
        // at the edges itself.
        std::vector<double> plane(std::size_t(sw) * sh);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) plane[std::size_t(y) * sw + x] = source->row(y)[4 * x + c];
        auto rowsDone = resample1D(plane, sw, width, sh, sw, 1);
        auto cols = resample1D(rowsDone, sh, height, width, 1, width);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double exact = std::clamp(std::round(cols[std::size_t(y) * width + x]), 0.0, 255.0);
                double d = exact - result[stride * y + x];
                squared += d * d;
            }
    }
    double mse = squared / (3.0 * width * height);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_PlanarQualityPSNR(benchmark::State& state) { reportPSNR(state, planarPSNRAgainstExact); }
BENCHMARK(BM_PlanarQualityPSNR)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
