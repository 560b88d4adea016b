// The synthetic camera's costs on the main loop and at the shutter.
//
//   PreviewFrame        one frame of the live stream of a 3 MP camera (640 x 480 drawn
//                       upright, 480 x 640 when shown sideways), as the camera sends it to
//                       its sinks 24 times a second; the clock moves on a 24th of a second per
//                       frame. Argument: the orientation the picture
//                       shows with (0 up, 3 right). 24 frames a second take a share of a core
//                       of 2.4% per ms of a frame; backdrops_per_frame says how often the
//                       kept backdrop had to be drawn again.
//   FullScene           the whole scene drawn at a size with no cache, as each live frame was
//                       once drawn (640 x 480) and each shot still is (2048 x 1536, 1600 x 1200).
//
// Targets: a full-size shot under 30 ms; the live picture a small share of a core. What the
// window pays for it in all (scene and screen) is measured by
// `bench/idle_cpu.sh BUILD -- --camera synthetic`.

#include <benchmark/benchmark.h>

#include <memory>

#include "platform/core/RunLoop.h"
#include "platform/media/SyntheticCamera.h"

namespace {

using platform::PixelSize;
using platform::SyntheticCamera;

void PreviewFrame(benchmark::State& state) {
    auto clock = std::make_shared<ManualClock>();
    RunLoop::main().setClock(clock);
    auto camera = SyntheticCamera::create(PixelSize{2048, 1536});
    camera->setPictureOrientation(static_cast<UIImageOrientation>(state.range(0)));
    (void)camera->start();
    for (auto _ : state) {
        clock->advance(1.0 / 24);
        camera->sendFrame();
    }
    camera->stop();
    state.counters["backdrops_per_frame"] = benchmark::Counter(
        static_cast<double>(camera->previewBackdropsDrawn()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(PreviewFrame)
    ->Arg(UIImageOrientationUp)
    ->Arg(UIImageOrientationRight)
    ->Unit(benchmark::kMillisecond);

void FullScene(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    double t = 20;
    for (auto _ : state) {
        t += 1.0 / 24;
        CGImageRef frame = platform::renderSyntheticScene(width, height, t, "12:34:56.789");
        benchmark::DoNotOptimize(frame.get());
    }
}
BENCHMARK(FullScene)
    ->Args({640, 480})
    ->Args({1600, 1200})
    ->Args({2048, 1536})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
