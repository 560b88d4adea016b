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
#include "tests/support/BoxFilteredJPEG.h"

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

using test_support::boxReference;
using test_support::Pixels;
using test_support::psnr;
using test_support::turboDecode;

CGImageRef photoPicture() {
    auto decoded = decodeImageFile(std::string(SNAPORA_FIXTURES_DIR) + "/photo-2048x1536.jpg");
    return decoded.isError() ? nullptr : decoded.value().image;
}

// Arguments: picture (0 noise, 1 the photo), chroma sampling (TJSAMP_444, _422, _420), eighths.
void LiveQuality(benchmark::State& state) {
    const bool noise = state.range(0) == 0;
    const int sampling = static_cast<int>(state.range(1));
    const int eighths = static_cast<int>(state.range(2));
    const CGImageRef picture = noise ? test_support::noisePicture(640, 480) : photoPicture();
    const std::vector<std::uint8_t> jpeg = test_support::turboEncode(picture, sampling, 85);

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
        const Pixels mine = test_support::pixelsOf(*decoded.value());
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
