#pragma once

// What the benchmarks share: one core for drawing measurements, timing on the real clock,
// turning the main loop as a window's would, and a shot from the shutter to the album.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/AppClasses.h"
#include "app/VXImagePickerController.h"
#include "app/VexiloAppDelegate.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UIDevice.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/layout/Layout.h"
#include "platform/ui/render/Renderer.h"

namespace bench_support {

using Clock = std::chrono::steady_clock;

// Keeps the process on the first core it may use, so a figure is one core's work.
inline void pinToOneCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) {
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
            return;
        }
}

inline double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

inline double milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs the main loop's posted work until done() holds, waiting up to `wait` seconds a turn.
template <class F>
void runUntil(F done, double wait) {
    while (!done()) {
        RunLoop::main().waitForPost(wait);
        RunLoop::main().runDue();
    }
}

// One turn of a window's loop: what is due, then a frame. Returns the turn's length in ms.
inline double turn(platform::Renderer& renderer, const std::shared_ptr<UIWindow>& window) {
    const auto start = Clock::now();
    RunLoop::main().runDue();
    renderer.renderScreen(window, RunLoop::main().now(), 2);
    return milliseconds(start, Clock::now());
}

// The shutter, turning the loop until the saving screen has come and gone (the album's
// completion dismisses it). Returns the shot's length in ms; longestTurn keeps the longest
// turn meanwhile.
inline double shoot(const std::shared_ptr<VXImagePickerController>& camera,
                    platform::Renderer& renderer, const std::shared_ptr<UIWindow>& window,
                    double& longestTurn) {
    const auto start = Clock::now();
    camera->expose();
    bool presented = false;
    while (!(presented && !camera->modalViewController())) {
        presented = presented || camera->modalViewController();
        RunLoop::main().waitForPost(0.005);
        longestTurn = std::max(longestTurn, turn(renderer, window));
    }
    return milliseconds(start, Clock::now());
}

// Turns the loop until every exposure the camera still buffers has been written.
inline void finishWriting(const std::shared_ptr<VXImagePickerController>& camera,
                          platform::Renderer& renderer, const std::shared_ptr<UIWindow>& window) {
    while (camera->exposuresBuffered() != 0) {
        RunLoop::main().waitForPost(0.01);
        turn(renderer, window);
    }
}

// The shots' median and longest, in ms, and the longest turn of the loop meanwhile.
inline void reportShots(benchmark::State& state, std::vector<double> shots, double longestTurn) {
    std::sort(shots.begin(), shots.end());
    if (!shots.empty()) {
        state.counters["shotMedian_ms"] = shots[shots.size() / 2];
        state.counters["shotMax_ms"] = shots.back();
    }
    state.counters["longestTurn_ms"] = longestTurn;
}

// A fresh temporary folder with the preferences and the album in it, this camera, and the main
// loop on the real clock; all of it undone at the end. path() is empty when no folder could
// be made.
class Workspace {
public:
    Workspace(const std::string& prefix, std::shared_ptr<platform::CameraDevice> camera) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data())) m_path = pattern;
        NSUserDefaults::setStandardPath(m_path + "/preferences.json");
        platform::MediaConfiguration::setAlbumDirectory(m_path + "/album");
        platform::MediaConfiguration::setCamera(std::move(camera));
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        registerAppClasses();
    }
    ~Workspace() {
        RunLoop::main().drainBackgroundWork();
        RunLoop::main().reset();
        UIApplication::sharedApplication()->reset();
        UIDevice::currentDevice()->reset();
        NSUserDefaults::setStandardPath({});
        platform::MediaConfiguration::setCamera(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::string& path() const { return m_path; }
    // The photos written so far are not kept.
    void emptyAlbum() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path + "/album", ignored);
    }

private:
    std::string m_path;
};

// The application from its main layout, launched as it starts; a benchmark's own setup (album,
// camera, folders) comes first. Any failure ends the benchmark.
struct LaunchedApp {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<VXImagePickerController> camera;
    std::optional<platform::Layout> layout;

    void launch() {
        registerAppClasses();
        auto loaded = platform::Layout::load("MainWindow");
        if (loaded.isError()) {
            std::fprintf(stderr, "%s\n", loaded.error().message().c_str());
            std::abort();
        }
        layout.emplace(loaded.releaseValue());
        auto delegate = std::dynamic_pointer_cast<VexiloAppDelegate>(
            UIApplication::sharedApplication()->delegate());
        if (!delegate) std::abort();
        delegate->applicationDidFinishLaunching(UIApplication::sharedApplication());
        window = delegate->window();
        camera = delegate->camera();
        RunLoop::main().runDue();
    }

    // The camera roll while it is up.
    std::shared_ptr<UIImagePickerController> rollPicker() const {
        for (auto& view : window->subviews())
            if (auto picker =
                    std::dynamic_pointer_cast<UIImagePickerController>(view->viewController());
                picker && picker != camera && picker->view()->center().y < 480)
                return picker;
        return nullptr;
    }
};

}  // namespace bench_support
