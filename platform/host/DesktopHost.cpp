#include "platform/host/DesktopHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/core/RunLoop.h"
#include "platform/core/UIDevice.h"
#include "platform/host/DeviceTurns.h"
#include "platform/host/PostWaker.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

namespace platform {

namespace {

void deliver(const HostInput& input, HostSession& session, double now) {
    using Kind = HostInput::Kind;
    auto device = UIDevice::currentDevice();
    switch (input.kind) {
        case Kind::TouchBegan:
            session.touch(TouchPhase::Began, input.point, now);
            break;
        case Kind::TouchMoved:
            session.touch(TouchPhase::Moved, input.point, now);
            break;
        case Kind::TouchEnded:
            session.touch(TouchPhase::Ended, input.point, now);
            break;
        case Kind::TouchCancelled:
            session.touch(TouchPhase::Cancelled, input.point, now);
            break;
        case Kind::Pinch:
            session.pinch(input.point, input.scale, now);
            break;
        case Kind::TurnLeft:
            device->setOrientation(turnedOrientation(device->orientation(), TurnDirection::Left));
            break;
        case Kind::TurnRight:
            device->setOrientation(turnedOrientation(device->orientation(), TurnDirection::Right));
            break;
        case Kind::FaceUp:
            device->setOrientation(UIDeviceOrientationFaceUp);
            break;
        case Kind::FaceDown:
            device->setOrientation(UIDeviceOrientationFaceDown);
            break;
        case Kind::Text:
            session.typeText(input.text);
            break;
        case Kind::Backspace:
            if (auto w = session.window()) handleKeyInWindow(*w, UIKey::Backspace);
            break;
        case Kind::Return:
            if (auto w = session.window()) handleKeyInWindow(*w, UIKey::Return);
            break;
        case Kind::Redraw:
        case Kind::Wake:
        case Kind::Close:
            break;
    }
}

// Work a service has under way when the window closes (a capture, an enlargement, an album
// write, a mail being sent) is finished first, so closing never loses a photo; a service that
// hangs holds the exit up for a few seconds at most.
void finishStartedWork(RunLoop& loop) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    loop.runDue();
    while (loop.backgroundWorkCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        loop.waitForPost(0.1);
        loop.runDue();
    }
}

}  // namespace

int runDesktop(DesktopWindow& window, HostSession& session, std::optional<Script> script,
               const std::string& scriptName) {
    RunLoop& loop = RunLoop::main();
    PostWaker waker([] { DesktopWindow::wake(); });
    std::optional<ScriptRunner> runner;
    if (script) runner.emplace(std::move(*script), session);

    const double frame = 1.0 / std::max(1, window.refreshRate());
    double lastPresent = -1;
    bool dirty = true;
    // The window last drawn: another key window is drawn whether marked or not.
    std::weak_ptr<UIWindow> shown;
    bool wasAnimating = false;
    for (;;) {
        const std::size_t ran = loop.runDue();
        waker.acknowledge();
        // Timers and reports that changed nothing visible (a camera tick with the same
        // picture) cost no drawing: views mark what they show anew.
        if (ran > 0 && !dirty) {
            auto w = session.window();
            dirty = !w || w != shown.lock() || w->needsDisplay();
        }
        double now = loop.now();

        std::optional<double> scriptNext;
        if (runner) {
            scriptNext = runner->runDue(now);
            dirty = true;
            if (runner->ended()) {
                if (!runner->error().empty())
                    std::fprintf(stderr, "snapora: %s: %s\n", scriptName.c_str(),
                                 runner->error().c_str());
                finishStartedWork(loop);
                return runner->exitStatus();
            }
            now = loop.now();
        }

        // One frame more after the last animation ends shows where everything came to rest.
        const bool animating = session.isAnimating(now);
        if (dirty || animating || wasAnimating) {
            window.present(session.render(now));
            shown = session.window();
            lastPresent = now;
            dirty = false;
        }
        wasAnimating = animating;

        // Sleep until whatever comes first: the next frame while something moves, the next
        // timer, the script's next step; with none of them, until an event.
        double timeout = -1;
        auto consider = [&](double at) {
            const double wait = std::max(0.0, at - loop.now());
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        };
        if (animating) consider(lastPresent + frame);
        if (auto due = loop.nextDueTime()) consider(*due);
        if (scriptNext) consider(*scriptNext);

        for (const HostInput& input : window.waitForInput(timeout)) {
            if (input.kind == HostInput::Kind::Close) {
                finishStartedWork(loop);
                return 0;
            }
            deliver(input, session, loop.now());
            dirty = true;
        }
    }
}

}  // namespace platform
