// From a picture control's change to the first frame that shows it, with a 1280 x 720 PipeWire
// camera at 30 frames a second: a camera node of this process's own
// (tests/support/ControlledCameraNode.h) makes every pixel of its frames as bright as its
// brightness control. The brightness is set through the camera settings, as a panel sets it,
// alternately to two values 40 times; each time, from the call to the first frame the camera
// hands its sinks with the new value, and to the first live picture the viewfinder made of one.
//
//   ControlToFrame720p   frame_median_ms, frame_slowest_ms: to the first frame at the sinks
//                        picture_median_ms, picture_slowest_ms: to the viewfinder's picture
//
// Target: the slowest under 100 ms (a frame at 30 a second takes 33 ms to come). Skipped where
// PipeWire cannot start.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/media/CameraFactory.h"
#include "platform/media/CameraSettings.h"
#include "platform/media/FrameSink.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/ViewfinderSink.h"
#include "tests/support/ControlledCameraNode.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using namespace bench_support;
using bench_support::Clock;

// When a frame of a brightness first came, on the camera's thread.
class BrightnessSink final : public platform::FrameSink {
public:
    void frameArrived(const platform::VideoFrameRef& frame) override {
        const int level = frame->planes[0].data ? frame->planes[0].data[0] : -1;
        if (level == m_waitingFor && !m_seen.exchange(true)) m_at = Clock::now();
    }
    void expect(int level) {
        m_seen = false;
        m_waitingFor = level;
    }
    bool seen() const { return m_seen; }
    Clock::time_point at() const { return m_at; }

private:
    std::atomic<int> m_waitingFor{-1};
    std::atomic<bool> m_seen{false};
    Clock::time_point m_at;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void ControlToFrame720p(benchmark::State& state) {
    test_support::PipeWireSession session;
    if (!session.available()) {
        state.SkipWithError(("PipeWire cannot start: " + session.whyNot()).c_str());
        return;
    }
    for (const auto& [name, value] : session.environment()) setenv(name.c_str(), value.c_str(), 1);
    test_support::TemporaryFolder folder("snapora-control-bench");
    NSUserDefaults::setStandardPath(folder / "preferences.json");
    RunLoop::main().setClock(std::make_shared<SystemClock>());
    test_support::ControlledCameraNode node(session.runtime(), "bench-controlled", "Controlled");
    if (!test_support::PipeWireSession::waitFor([&] { return session.hasNode("bench-controlled"); },
                                                10))
        return state.SkipWithError("the controlled camera node did not come up");
    auto opened = platform::openStartedCamera("pipewire:bench-controlled");
    if (opened.isError()) return state.SkipWithError(opened.error().message().c_str());
    auto camera = opened.releaseValue();
    platform::MediaConfiguration::setCamera(camera);
    auto sink = std::make_shared<BrightnessSink>();
    camera->addSink(sink);
    std::atomic<int> pictureLevel{-1};
    auto viewfinder = platform::ViewfinderSink::create(
        camera,
        [&](const platform::ViewfinderSink::Picture& picture) {
            pictureLevel = picture.image->row(picture.image->height() / 2)[1];
        },
        nullptr);
    camera->addSink(viewfinder);
    runUntil([&] { return pictureLevel >= 0 || camera->failure(); }, 0.01);

    auto& settings = platform::CameraSettings::shared();
    std::vector<double> toFrame, toPicture;
    for (auto _ : state) {
        for (int i = 0; i < 40 && !camera->failure(); ++i) {
            const int level = i % 2 ? 60 : 200;
            sink->expect(level);
            const auto start = Clock::now();
            if (auto set = settings.setControl(platform::PictureControlKind::Brightness, level);
                set.isError())
                return state.SkipWithError(set.error().message().c_str());
            bool pictured = false;
            while (seconds(start, Clock::now()) < 2 && !(pictured && sink->seen())) {
                RunLoop::main().waitForPost(0.001);
                RunLoop::main().runDue();
                if (!pictured && std::abs(pictureLevel - level) <= 2) {
                    pictured = true;
                    toPicture.push_back(milliseconds(start, Clock::now()));
                }
            }
            if (!sink->seen()) return state.SkipWithError("a brightness never showed");
            toFrame.push_back(milliseconds(start, sink->at()));
        }
    }
    camera->removeSink(sink);
    camera->removeSink(viewfinder);
    viewfinder->close();
    platform::MediaConfiguration::setCamera(nullptr);
    camera->stop();
    NSUserDefaults::setStandardPath({});
    if (toFrame.empty() || toPicture.empty()) return state.SkipWithError("nothing was measured");
    state.counters["frame_median_ms"] = median(toFrame);
    state.counters["frame_slowest_ms"] = *std::max_element(toFrame.begin(), toFrame.end());
    state.counters["picture_median_ms"] = median(toPicture);
    state.counters["picture_slowest_ms"] = *std::max_element(toPicture.begin(), toPicture.end());
}
BENCHMARK(ControlToFrame720p)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
