// What a live camera frame costs on the capture thread, by format, for a 1920 x 1080 camera:
//
//   MJPEGLive          a JPEG frame decoded straight to the live picture (argument: the width
//                      the live picture needs at least: 480 decodes at 1/4, 640 at 3/8)
//   MJPEGLiveTurbo     the same frame at 1/4 by TurboJPEG, what the live picture cost before
//                      it had a decoder of its own
//   MJPEGWhole         a JPEG frame decoded whole, as a shot needs it
//   YUY2Live / NV12Live  a raw frame converted and made 640 wide
//
// At 30 frames a second each ms of a frame is 3% of one core.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <vector>

#include "platform/graphics/ImageCodecs.h"
#include "platform/media/FrameConverter.h"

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

}  // namespace

BENCHMARK_MAIN();
