#include "platform/host/DesktopHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/core/RunLoop.h"
#include "platform/host/AccessibilityBridge.h"
#include "platform/host/DesktopPanel.h"
#include "platform/host/KeyCommands.h"
#include "platform/host/PostWaker.h"
#include "platform/host/WindowMemory.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

namespace platform {

namespace {

// Returns what the host itself must do for a key (quit, fullscreen); Done otherwise.
KeyResult deliver(const HostInput& input, HostSession& session, double now) {
    using Kind = HostInput::Kind;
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
        case Kind::Hover:
            session.panel().pointerAt(input.point);
            break;
        case Kind::Scroll:
            session.panel().scrollAt(input.point, input.scale);
            break;
        case Kind::Pinch:
            session.pinch(input.point, input.scale, now);
            break;
        case Kind::Key:
            session.panel().dismissToolTip();
            return performKey(session, input.text, now);
        case Kind::Text:
            // ? is a key where nothing takes typing (it is Shift and another key on most
            // keyboards, so it comes as text).
            if (!session.typeText(input.text) && input.text == "?")
                return performKey(session, "?", now);
            break;
        case Kind::Backspace:
            if (auto w = session.window()) handleKeyInWindow(*w, UIKey::Backspace);
            break;
        case Kind::Redraw:
        case Kind::Wake:
        case Kind::Close:
            break;
    }
    return KeyResult::Done;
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

// The panel beside the screen where the window has room for it, else over it when opened;
// the window leaves it the points it takes. True when that changed.
bool placePanel(DesktopWindow& window, DesktopPanel& panel) {
    const Letterbox box = window.letterbox();
    const bool beside = Letterbox::roomBeside(box.width, box.height, DesktopPanel::kOpenWidth,
                                              DesktopPanel::kFoldedWidth);
    const CGFloat before = panel.widthBeside();
    const auto place = panel.place();
    panel.setPlace(beside ? DesktopPanel::Place::Beside : DesktopPanel::Place::OverScreen);
    window.setSideWidth(panel.widthBeside());
    return before != panel.widthBeside() || place != panel.place();
}

}  // namespace

int runDesktop(DesktopWindow& window, HostSession& session, std::optional<Script> script,
               const std::string& scriptName) {
    RunLoop& loop = RunLoop::main();
    PostWaker waker([] { DesktopWindow::wake(); });
    // Screen readers see the window while one listens; otherwise this only watches the bus.
    auto accessibility = AccessibilityBridge::start(
        {"Snapora", [&session] { return session.window(); },
         [&window] {
             const Letterbox box = window.letterbox();
             return AccessibleGeometry{box.scale, box.offset, window.position()};
         }});
    std::optional<ScriptRunner> runner;
    if (script) runner.emplace(std::move(*script), session);

    const double frame = 1.0 / std::max(1, window.refreshRate());
    double lastPresent = -1;
    bool dirty = true;
    // Whether the whole screen must be drawn, not only the views that changed in place.
    bool whole = true;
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
            if (!w || w != shown.lock())
                dirty = whole = true;
            else
                dirty = w->needsDisplay();
        }
        double now = loop.now();
        if (placePanel(window, session.panel())) dirty = whole = true;

        std::optional<double> scriptNext;
        if (runner) {
            scriptNext = runner->runDue(now);
            dirty = whole = true;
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
            if (animating || wasAnimating) whole = true;
            window.present([&](cairo_surface_t* target, const Letterbox& box, bool holdsLastFrame) {
                // A new live picture redraws the viewfinder alone.
                std::optional<cairo_rectangle_int_t> only;
                if (!whole && holdsLastFrame)
                    only = session.renderer().changedPixels(session.window(), now, box.scale,
                                                            box.offset, box.width, box.height);
                session.renderInto(target, now, box.scale, box.offset, only);
                return only;
            });
            shown = session.window();
            lastPresent = now;
            dirty = whole = false;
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
            const KeyResult result = input.kind == HostInput::Kind::Close
                                         ? KeyResult::Quit
                                         : deliver(input, session, loop.now());
            if (result == KeyResult::Quit) {
                // Ctrl+Q and closing the window: a photo being saved is finished first.
                finishStartedWork(loop);
                return 0;
            }
            if (result == KeyResult::Fullscreen) window.toggleFullscreen();
            // Its size is kept as a person leaves it, not as fullscreen makes it.
            if (input.kind == HostInput::Kind::Redraw && !window.isFullscreen())
                WindowMemory::setSize(window.sizeInPoints());
            // A wake only says work was posted, and a pointer moving over nothing that
            // answers changes nothing: what either changes, it marks.
            if (input.kind == HostInput::Kind::Hover) {
                if (auto w = session.window(); w && w->needsDisplay()) dirty = true;
            } else if (input.kind != HostInput::Kind::Wake) {
                dirty = whole = true;
            }
        }
    }
}

}  // namespace platform
