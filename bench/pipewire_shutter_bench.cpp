// The shutter with a real 1920 x 1080 camera: a private PipeWire with an MJPEG camera node at
// 30 frames a second (tests/support/PipeWireSession.h), read by the PipeWire camera.
//
//   ShutterToAlbum1080p   from the shutter to the album's completion: the next whole frame
//                         (up to a 30th of a second away) decoded whole, enlarged to 2715 x 1527,
//                         JPEG and the atomic write; the main loop meanwhile turns as the
//                         window's would, drawing a frame each turn (longestTurn_ms)
//
// Target: median under 150 ms. Skipped where PipeWire cannot start.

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
#include "platform/media/PipeWireCamera.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/layout/Layout.h"
#include "platform/ui/render/Renderer.h"
#include "tests/support/PipeWireSession.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_support;
using bench_support::Clock;  // not the run loop's

void ShutterToAlbum1080p(benchmark::State& state) {
    test_support::PipeWireSession session;
    if (!session.available()) {
        state.SkipWithError(("PipeWire cannot start: " + session.whyNot()).c_str());
        return;
    }
    if (!session.addCamera("bench-1080p", "Bench Camera",
                           test_support::PipeWireSession::Picture::MJPEG_1920x1080)) {
        state.SkipWithError(session.whyNot().c_str());
        return;
    }
    for (const auto& [name, value] : session.environment()) setenv(name.c_str(), value.c_str(), 1);
    auto opened = platform::PipeWireCamera::open("bench-1080p");
    if (opened.isError()) {
        state.SkipWithError(opened.error().message().c_str());
        return;
    }

    Workspace workspace("snapora-pwshutter", opened.value());
    if (workspace.path().empty()) return state.SkipWithError("no temporary folder");

    {
        auto layout = platform::Layout::load("MainWindow");
        if (layout.isError()) return state.SkipWithError("the main layout did not load");
        auto delegate =
            std::dynamic_pointer_cast<VexiloAppDelegate>(layout.value().applicationDelegate());
        if (!delegate) return state.SkipWithError("no application delegate");
        delegate->applicationDidFinishLaunching(UIApplication::sharedApplication());
        auto camera = delegate->camera();
        auto window = delegate->window();
        platform::Renderer renderer;
        // The live picture running first.
        for (const auto start = Clock::now(); milliseconds(start, Clock::now()) < 500;) {
            RunLoop::main().waitForPost(0.005);
            turn(renderer, window);
        }
        double longestTurn = 0;
        std::vector<double> shots;
        for (auto _ : state) {
            shots.push_back(shoot(camera, renderer, window, longestTurn));
            state.SetIterationTime(shots.back() / 1000);
            finishWriting(camera, renderer, window);
        }
        reportShots(state, shots, longestTurn);
        state.counters["photos"] = static_cast<double>(std::distance(
            fs::directory_iterator(workspace.path() + "/album"), fs::directory_iterator()));
        if (camera->isViewLoaded()) camera->view()->removeFromSuperview();
    }
}
BENCHMARK(ShutterToAlbum1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
