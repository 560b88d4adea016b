// What a live camera frame costs on the capture thread, by format, for a 1920 x 1080 camera:
//
//   MJPEGLive          a JPEG frame decoded straight to the live picture (argument: the width
//                      the live picture needs at least: 480 decodes at 1/4, 640 at 3/8)
//   MJPEGLiveTurbo     the same frame at 1/4 by TurboJPEG, what the live picture cost before
//                      it had a decoder of its own
//   MJPEGWhole         a JPEG frame decoded whole, as a shot needs it
//   YUY2Live / NV12Live  a raw frame converted and made 640 wide
//   LiveQuality        how near the live decoder and TurboJPEG's reduced decoding come to the
//                      frame decoded whole and box-filtered down (PSNR, dB), on noise and on
//                      the test photo, by sampling and scale
//
// At 30 frames a second each ms of a frame is 3% of one core.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/ImageCodecs.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/LiveJPEG.h"

namespace {

using namespace platform;

constexpr int kWidth = 1920, kHeight = 1080;

// A picture with bars and noise, like a camera's: JPEG has work to do.
CGImageRef testPicture() {
    auto made = CGImage::allocate(kWidth, kHeight, CGPixelFormat::BGRX);
    unsigned seed = 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = made.pixels + made.image->bytesPerRow() * y + x * 4;
            seed = seed * 1103515245 + 12345;
            const int bar = x * 7 / kWidth;
            const bool noise = y > kHeight * 3 / 4;
            p[0] = noise ? (seed >> 16) & 0xFF : (bar & 1) * 255;
            p[1] = noise ? (seed >> 8) & 0xFF : (bar & 2) * 127;
            p[2] = noise ? (seed >> 24) & 0xFF : (bar & 4) * 63;
            p[3] = 255;
        }
    return made.image;
}

const std::vector<std::uint8_t>& jpegFrame() {
    static const std::vector<std::uint8_t> jpeg = [] {
        JPEGOptions options;
        options.quality = 85;
        return encodeJPEG(testPicture(), options).releaseValue();
    }();
    return jpeg;
}

void MJPEGLive(benchmark::State& state) {
    const auto& jpeg = jpegFrame();
    RawFrame frame{CameraPixelFormat::MJPEG, jpeg.data(), jpeg.size(), kWidth, kHeight, 0};
    for (auto _ : state) {
        auto picture = convertFrame(frame, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(MJPEGLive)->Arg(640)->Arg(480)->Unit(benchmark::kMillisecond);

void MJPEGLiveTurbo(benchmark::State& state) {
    const auto& jpeg = jpegFrame();
    tjhandle handle = tjInitDecompress();
    std::vector<std::uint8_t> pixels(std::size_t(kWidth / 4) * (kHeight / 4) * 4);
    for (auto _ : state) {
        tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(),
                      kWidth / 4, kWidth, kHeight / 4, TJPF_BGRX,
                      TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(handle);
}
BENCHMARK(MJPEGLiveTurbo)->Unit(benchmark::kMillisecond);

void MJPEGWhole(benchmark::State& state) {
    const auto& jpeg = jpegFrame();
    RawFrame frame{CameraPixelFormat::MJPEG, jpeg.data(), jpeg.size(), kWidth, kHeight, 0};
    for (auto _ : state) {
        auto picture = convertFrame(frame, 0);
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(MJPEGWhole)->Unit(benchmark::kMillisecond);

void RawLive(benchmark::State& state, CameraPixelFormat format, std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes, 0x80);
    RawFrame frame{format, data.data(), data.size(), kWidth, kHeight, 0};
    for (auto _ : state) {
        auto picture = convertFrame(frame, 640);
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK_CAPTURE(RawLive, YUY2, CameraPixelFormat::YUY2, std::size_t(kWidth) * kHeight * 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawLive, NV12, CameraPixelFormat::NV12, std::size_t(kWidth) * kHeight * 3 / 2)
    ->Unit(benchmark::kMillisecond);

// ---- quality ----

struct Pixels {
    int width = 0, height = 0;
    std::vector<double> bgr;  // 3 a pixel
};

Pixels turboDecode(const std::vector<std::uint8_t>& jpeg, int eighths) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, sampling = 0, colours = 0;
    tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                        &height, &sampling, &colours);
    const tjscalingfactor factor{eighths, 8};
    Pixels out;
    out.width = TJSCALED(width, factor);
    out.height = TJSCALED(height, factor);
    std::vector<std::uint8_t> bgrx(std::size_t(out.width) * out.height * 4);
    tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), bgrx.data(),
                  out.width, out.width * 4, out.height, TJPF_BGRX, 0);
    tjDestroy(handle);
    out.bgr.resize(std::size_t(out.width) * out.height * 3);
    for (std::size_t i = 0; i < std::size_t(out.width) * out.height; ++i)
        for (int c = 0; c < 3; ++c) out.bgr[i * 3 + c] = bgrx[i * 4 + c];
    return out;
}

// The whole picture averaged over the area each sample of the reduced one covers (8 / eighths
// pixels a side, cut at the picture's edge).
Pixels boxReference(const std::vector<std::uint8_t>& jpeg, int eighths) {
    const Pixels whole = turboDecode(jpeg, 8);
    Pixels out;
    out.width = (whole.width * eighths + 7) / 8;
    out.height = (whole.height * eighths + 7) / 8;
    out.bgr.assign(std::size_t(out.width) * out.height * 3, 0);
    auto cover = [&](int i, int o, int limit) {  // the share of pixel i inside sample o
        const double from = 8.0 * o / eighths, to = std::min(8.0 * (o + 1) / eighths, double(limit));
        return std::max(0.0, std::min(to, i + 1.0) - std::max(from, double(i)));
    };
    for (int oy = 0; oy < out.height; ++oy)
        for (int ox = 0; ox < out.width; ++ox) {
            double sum[3] = {}, weight = 0;
            for (int y = oy * 8 / eighths; y < std::min(whole.height, (oy + 1) * 8 / eighths + 1); ++y)
                for (int x = ox * 8 / eighths; x < std::min(whole.width, (ox + 1) * 8 / eighths + 1); ++x) {
                    const double w = cover(x, ox, whole.width) * cover(y, oy, whole.height);
                    if (w <= 0) continue;
                    weight += w;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * whole.bgr[(std::size_t(y) * whole.width + x) * 3 + c];
                }
            for (int c = 0; c < 3; ++c)
                out.bgr[(std::size_t(oy) * out.width + ox) * 3 + c] = sum[c] / weight;
        }
    return out;
}

double psnr(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i) sum += (a.bgr[i] - b.bgr[i]) * (a.bgr[i] - b.bgr[i]);
    const double mse = sum / double(a.bgr.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

CGImageRef noisePicture(int width, int height) {
    auto made = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    unsigned seed = 5;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = made.pixels + made.image->bytesPerRow() * y + x * 4;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245 + 12345;
                p[c] = std::uint8_t(seed >> 23);
            }
            p[3] = 255;
        }
    return made.image;
}

CGImageRef photoPicture() {
    auto decoded = decodeImageFile(std::string(SNAPORA_FIXTURES_DIR) + "/photo-2048x1536.jpg");
    return decoded.isError() ? nullptr : decoded.value().image;
}

// Arguments: picture (0 noise, 1 the photo), chroma sampling (TJSAMP_444, _422, _420), eighths.
void LiveQuality(benchmark::State& state) {
    const bool noise = state.range(0) == 0;
    const int sampling = static_cast<int>(state.range(1));
    const int eighths = static_cast<int>(state.range(2));
    const CGImageRef picture = noise ? noisePicture(640, 480) : photoPicture();
    tjhandle handle = tjInitCompress();
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, picture->data(), picture->width(), int(picture->bytesPerRow()),
                picture->height(), TJPF_BGRX, &bytes, &size, sampling, 85, 0);
    const std::vector<std::uint8_t> jpeg(bytes, bytes + size);
    tjFree(bytes);
    tjDestroy(handle);

    const Pixels reference = boxReference(jpeg, eighths);
    double ours = 0, turbo = 0;
    for (auto _ : state) {
        const Pixels theirs = turboDecode(jpeg, eighths);
        turbo = psnr(theirs, reference);
        auto decoded = decodeLiveJPEG(jpeg, theirs.width);
        if (decoded.isError()) {
            state.SkipWithError("the live decoder did not take the frame");
            return;
        }
        const CGImage& image = *decoded.value();
        Pixels mine;
        mine.width = image.width();
        mine.height = image.height();
        for (int y = 0; y < mine.height; ++y)
            for (int x = 0; x < mine.width; ++x)
                for (int c = 0; c < 3; ++c) mine.bgr.push_back(image.row(y)[x * 4 + c]);
        ours = psnr(mine, reference);
    }
    state.counters["ours_dB"] = ours;
    state.counters["turbo_dB"] = turbo;
    static const char* const kSampling[] = {"4:4:4", "4:2:2", "4:2:0"};
    state.SetLabel(std::string(noise ? "noise " : "photo ") + kSampling[sampling] + " at " +
                   std::to_string(eighths) + "/8");
}
BENCHMARK(LiveQuality)
    ->ArgsProduct({{0, 1}, {TJSAMP_444, TJSAMP_422, TJSAMP_420}, {1, 2, 3}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
