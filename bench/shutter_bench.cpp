// The camera's road on the real clock with the synthetic 3 MP camera (2048 x 1536).
//
//   ShutterToAlbum      from the shutter to the album's completion: capture, enlargement to
//                       2896 x 2172, JPEG and the atomic write; the main loop meanwhile turns
//                       as the window's would, drawing a frame each turn, and the longest turn
//                       is reported (longestTurn_ms: what a window would stall for; beside
//                       it longestIdleTurn_ms, the same loop for a second without a save)
//   LaunchToFirstFrame  the main layout loaded, launching finished and the first frame drawn
//
// Targets: ShutterToAlbum median under 150 ms with no turn over 50 ms; LaunchToFirstFrame
// under 300 ms. bench/app_bench.sh measures the whole process start as well.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppClasses.h"
#include "app/VXImagePickerController.h"
#include "app/VexiloAppDelegate.h"
#include "bench/BenchSupport.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UIDevice.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/layout/Layout.h"
#include "platform/ui/render/Renderer.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_support;
using bench_support::Clock;  // not the run loop's

// The synthetic 3 MP camera in a workspace of its own.
struct Workspace : bench_support::Workspace {
    Workspace()
        : bench_support::Workspace("snapora-shutter", platform::SyntheticCamera::create(
                                                          platform::PixelSize{2048, 1536})) {}
};

struct App {
    std::optional<platform::Layout> layout;
    std::shared_ptr<VexiloAppDelegate> delegate;

    bool launch() {
        auto loaded = platform::Layout::load("MainWindow");
        if (loaded.isError()) return false;
        layout.emplace(loaded.releaseValue());
        delegate = std::dynamic_pointer_cast<VexiloAppDelegate>(layout->applicationDelegate());
        if (!delegate) return false;
        delegate->applicationDidFinishLaunching(UIApplication::sharedApplication());
        return true;
    }
    ~App() {
        if (delegate && delegate->camera() && delegate->camera()->isViewLoaded())
            delegate->camera()->view()->removeFromSuperview();
        UIApplication::sharedApplication()->reset();
    }
};

void ShutterToAlbum(benchmark::State& state) {
    Workspace workspace;
    App app;
    if (!app.launch()) {
        state.SkipWithError("the main layout did not load");
        return;
    }
    auto camera = app.delegate->camera();
    auto window = app.delegate->window();
    platform::Renderer renderer;
    // The same loop with no save under way, for comparison: the live picture and drawing.
    double longestIdleTurn = 0;
    for (const auto idleStart = Clock::now(); milliseconds(idleStart, Clock::now()) < 1000;) {
        RunLoop::main().waitForPost(0.005);
        longestIdleTurn = std::max(longestIdleTurn, turn(renderer, window));
    }
    double longestTurn = 0;
    std::vector<double> shots;
    for (auto _ : state) {
        // The completion dismisses the saving screen; enableRoll follows 0.2 s later.
        shots.push_back(shoot(camera, renderer, window, longestTurn));
        state.SetIterationTime(shots.back() / 1000);
        finishWriting(camera, renderer, window);
        state.PauseTiming();
        workspace.emptyAlbum();
        state.ResumeTiming();
    }
    reportShots(state, shots, longestTurn);
    state.counters["longestIdleTurn_ms"] = longestIdleTurn;
}
BENCHMARK(ShutterToAlbum)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);

void LaunchToFirstFrame(benchmark::State& state) {
    Workspace workspace;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            App app;
            if (!app.launch()) {
                state.SkipWithError("the main layout did not load");
                return;
            }
            platform::Renderer renderer;
            renderer.renderScreen(app.delegate->window(), RunLoop::main().now(), 2);
            state.SetIterationTime(milliseconds(start, Clock::now()) / 1000);
        }
        RunLoop::main().drainBackgroundWork();
        RunLoop::main().reset();
        UIDevice::currentDevice()->reset();
    }
}
BENCHMARK(LaunchToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
