// From a frame's capture to its drawing, with a 1920 x 1080 MJPEG camera at 30 frames a
// second: a PipeWire camera node of this process's own (tests/support/TestCameraNode.h)
// stamps each frame with the moment it sends it (CLOCK_MONOTONIC, its buffer header's time),
// and the app's camera screen, launched from its main layout, turns its loop as the window's
// would, drawing the screen at scale 2 whenever it changed. Each of 300 frames shown: from its
// stamp to the moment its picture was drawn (the drawing included).
//
//   CaptureToDrawn1080p   median_ms, p95_ms, slowest_ms over the frames drawn; frames_drawn
//                         of frames_sent (the rest were skipped for a newer one)
//
// Targets: a median under 40 ms and the slowest under 100 ms. Skipped where PipeWire cannot
// start.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/media/FrameSink.h"
#include "platform/media/LivePictureView.h"
#include "platform/media/PipeWireCamera.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/TestCameraNode.h"

namespace {

using namespace bench_support;
using bench_support::Clock;  // not the run loop's

// SMPTE-like bars with a moving block, so no two frames are alike.
std::vector<std::vector<std::uint8_t>> barFrames(int width, int height, int count) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int k = 0; k < count; ++k) {
        auto picture = CGImage::allocate(width, height, CGPixelFormat::BGRX);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = picture.pixels + picture.image->bytesPerRow() * y + x * 4;
                const int bar = x * 7 / width;
                const bool block = std::abs(x - k * width / count) < 60 && y < height / 4;
                p[0] = block ? 255 : std::uint8_t((bar & 1) ? 235 : 16);
                p[1] = block ? 255 : std::uint8_t((bar & 2) ? 235 : 16);
                p[2] = block ? 255 : std::uint8_t((bar & 4) ? 235 : 16);
                p[3] = 255;
            }
        auto jpeg = platform::encodeJPEG(picture.image, platform::JPEGOptions{});
        if (!jpeg.isError()) frames.push_back(jpeg.releaseValue());
    }
    return frames;
}

void CaptureToDrawn1080p(benchmark::State& state) {
    test_support::PipeWireSession session;
    if (!session.available()) {
        state.SkipWithError(("PipeWire cannot start: " + session.whyNot()).c_str());
        return;
    }
    for (const auto& [name, value] : session.environment()) setenv(name.c_str(), value.c_str(), 1);
    test_support::TestCameraNode node(session.runtime(), "bench-stamped", "Stamped Camera",
                                      barFrames(1920, 1080, 8), 1920, 1080,
                                      test_support::TestCameraNode::Stamp::SendTime);
    if (!test_support::PipeWireSession::waitFor([&] { return session.hasNode("bench-stamped"); },
                                                10))
        return state.SkipWithError("the stamped camera node did not come up");
    auto opened = platform::PipeWireCamera::open("bench-stamped");
    if (opened.isError()) return state.SkipWithError(opened.error().message().c_str());

    Workspace workspace("snapora-latency", opened.value());
    LaunchedApp app;
    app.launch();
    platform::Renderer renderer;
    auto preview = app.camera->previewView();
    if (!preview) return state.SkipWithError("the camera screen has no live picture");
    constexpr std::size_t kFrames = 300;
    std::vector<double> latencies;
    const std::uint64_t sentBefore = node.framesSent();
    for (auto _ : state) {
        std::uint64_t last = ~std::uint64_t{0};
        const auto start = Clock::now();
        while (latencies.size() < kFrames && seconds(start, Clock::now()) < 40) {
            RunLoop::main().waitForPost(0.005);
            RunLoop::main().runDue();
            if (!app.window->needsDisplay()) continue;
            renderer.renderScreen(app.window, RunLoop::main().now(), 2);
            if (!preview->frameDrawn() || preview->frameSequence() == last) continue;
            last = preview->frameSequence();
            latencies.push_back(platform::captureClockNow() - preview->frameTimestamp());
        }
    }
    if (latencies.empty()) return state.SkipWithError("no frame was drawn");
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2] * 1000;
    state.counters["p95_ms"] = latencies[latencies.size() * 95 / 100] * 1000;
    state.counters["slowest_ms"] = latencies.back() * 1000;
    state.counters["frames_drawn"] = static_cast<double>(latencies.size());
    state.counters["frames_sent"] = static_cast<double>(node.framesSent() - sentBefore);
    if (app.camera->isViewLoaded()) app.camera->view()->removeFromSuperview();
}
BENCHMARK(CaptureToDrawn1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
