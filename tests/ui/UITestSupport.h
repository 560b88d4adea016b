/*
 * Provides the fixture the UI tests build on, with helpers that turn a tap or a drag into the
 * touch phases a window receives. The run loop, animation log and application are shared by the
 * whole process, so they are reset both before and after each test. A subclass with its own SetUp
 * has to call this one before it creates windows, because the application reset would otherwise
 * come after them.
 */
#pragma once

// A clean toolkit for each test: a manual clock at 0, no pending timers, no animation
// records, no application delegate or windows.

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Forward.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

class UITest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        m_clock = std::make_shared<ManualClock>();
        RunLoop::main().setClock(m_clock);
        platform::AnimationLog::shared().clear();
        UIApplication::sharedApplication()->reset();
        platform::registerUIClasses();
    }
    void TearDown() override {
        RunLoop::main().reset();
        platform::AnimationLog::shared().clear();
        UIApplication::sharedApplication()->reset();
    }

    std::shared_ptr<UIWindow> visibleWindow() {
        auto window = UIWindow::create();
        window->makeKeyAndVisible();
        return window;
    }

    // A tap: touch-down and lift at one point, at time t.
    static void tap(UIWindow& window, CGPoint p, double t) {
        window.handleTouch(UITouchPhaseBegan, p, t);
        window.handleTouch(UITouchPhaseEnded, p, t + 0.05);
    }

    // Moves in equal steps along a straight line, 0.01 seconds apart, and lifts at the end point
    // one step later. From x 200 to 150 in four steps, the moves are at 187.5, 175, 162.5 and 150.
    static void drag(UIWindow& window, CGPoint from, CGPoint to, double t, int steps = 4) {
        window.handleTouch(UITouchPhaseBegan, from, t);
        for (int i = 1; i <= steps; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(steps);
            window.handleTouch(
                UITouchPhaseMoved,
                CGPointMake(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f),
                t + 0.01 * i);
        }
        window.handleTouch(UITouchPhaseEnded, to, t + 0.01 * (steps + 1));
    }

    std::shared_ptr<ManualClock> m_clock;
};
