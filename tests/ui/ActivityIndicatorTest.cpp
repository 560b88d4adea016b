// The activity wheel turns on the clock while it animates in a window, and each step marks
// the window for drawing; stopped, or out of a window, it leaves no timer behind.

#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/render/Renderer.h"

namespace {

class ActivityIndicator : public UITest {
protected:
    void advance(double seconds) { RunLoop::main().runUntil(RunLoop::main().now() + seconds); }
};

TEST_F(ActivityIndicator, TurnsOneBarAStepAndMarksTheWindowEachStep) {
    auto window = visibleWindow();
    auto wheel = UIActivityIndicatorView::create(CGRectMake(100, 100, 64, 64));
    window->addSubview(wheel);
    EXPECT_TRUE(wheel->isHidden()) << "a stopped wheel hides";
    wheel->startAnimating();
    EXPECT_FALSE(wheel->isHidden());

    platform::Renderer renderer;
    const auto picture = [&] {
        cairo_surface_t* s = renderer.renderScreen(window, RunLoop::main().now(), 1);
        const auto* data = cairo_image_surface_get_data(s);
        return std::vector<std::uint8_t>(
            data, data + std::size_t(cairo_image_surface_get_stride(s)) * 480);
    };
    auto before = picture();
    for (int step = 1; step <= 13; ++step) {
        SCOPED_TRACE(step);
        ASSERT_FALSE(window->needsDisplay());
        advance(1 / UIActivityIndicatorView::kStepsPerSecond);
        EXPECT_EQ(wheel->step(), step % 12);
        EXPECT_TRUE(window->needsDisplay());
        auto now = picture();
        EXPECT_TRUE(now != before) << "the bright bar moved on";
        before = std::move(now);
    }
}

TEST_F(ActivityIndicator, StandsStillWhenStoppedOrOutOfAWindow) {
    auto window = visibleWindow();
    auto wheel = UIActivityIndicatorView::create(UIActivityIndicatorViewStyleWhiteLarge);
    wheel->startAnimating();
    // Not in a window: nothing to turn for.
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
    window->addSubview(wheel);
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 1u);
    advance(0.5);
    const int shown = wheel->step();
    EXPECT_EQ(shown, 6);

    wheel->removeFromSuperview();
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
    advance(0.5);
    EXPECT_EQ(wheel->step(), shown);

    window->addSubview(wheel);
    wheel->stopAnimating();
    EXPECT_TRUE(wheel->isHidden());
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
    advance(0.5);
    EXPECT_EQ(wheel->step(), shown);

    // A wheel that goes away while it turns leaves one step at most, which schedules none.
    wheel->startAnimating();
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 1u);
    std::weak_ptr<UIActivityIndicatorView> gone = wheel;
    window.reset();
    wheel.reset();
    EXPECT_TRUE(gone.expired());
    advance(0.5);
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

}  // namespace
