/*
 * Checks how taps become delayed reports to a delegate, with all times set on a manual clock. A
 * touch goes through the window, or straight to the view when a test chooses the tap count itself.
 * The view then schedules a report, which the run loop delivers 0.4 s later unless a further tap
 * cancels it. The listener notes the time of each report, so a single list shows what was sent,
 * when, and what was dropped.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/TapImageView.h"
#include "app/TapView.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace {

// Reports as (time, count).
class Listener : public Object, public TapImageViewDelegate, public TapViewDelegate {
public:
    static std::shared_ptr<Listener> create() { return std::shared_ptr<Listener>(new Listener); }
    // The time comes from the run loop's clock at delivery, not from the touch, so the delay
    // becomes part of what a test compares.
    void tapImageView(TapImageView*, unsigned count) override {
        reports.emplace_back(RunLoop::main().now(), count);
    }
    void singleTap(TapView*) override { singles.push_back(RunLoop::main().now()); }
    std::vector<std::pair<double, unsigned>> reports;
    std::vector<double> singles;
};

// TearDown resets the run loop because a pending report can keep a view alive beyond its test.
class TapImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        UIApplication::sharedApplication()->reset();
        window = UIWindow::create();
        window->makeKeyAndVisible();
        view = TapImageView::create(CGRectMake(0, 0, 320, 480));
        view->setUserInteractionEnabled(true);
        window->addSubview(view);
        listener = Listener::create();
        view->setDelegate(listener);
    }
    void TearDown() override {
        RunLoop::main().reset();
        UIApplication::sharedApplication()->reset();
    }
    // The loop is run up to t first, so reports due by then are delivered before the new touch can
    // cancel them. The end of the touch only carries a later timestamp; the clock itself stays at
    // t.
    void touchDown(double t, CGPoint p = CGPointMake(100, 100)) {
        RunLoop::main().runUntil(t);
        window->handleTouch(UITouchPhaseBegan, p, t);
        window->handleTouch(UITouchPhaseEnded, p, t + 0.01);
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<TapImageView> view;
    std::shared_ptr<Listener> listener;
};

using Reports = std::vector<std::pair<double, unsigned>>;

// A second tap cancels the waiting single and schedules a double: downs at 1.0 and 1.2 give only
// (1.6, 2). A third tap cancels that as well, so a triple reports nothing. One second apart, each
// tap starts a new series and is reported alone.
TEST_F(TapImageViewTest, ClassifiesTapSeriesByTheirCount) {
    struct Case {
        const char* what;
        std::vector<double> downs;  // touch-down times at one spot
        Reports expected;
    };
    // Touch-downs 0.2 s apart count up; 1 s apart each counts 1 (a slow double).
    const Case cases[] = {
        {"lone tap", {1.0}, {{1.4, 1}}},
        {"quick double", {1.0, 1.2}, {{1.6, 2}}},
        {"triple", {1.0, 1.2, 1.4}, {}},
        {"quadruple", {1.0, 1.2, 1.4, 1.6}, {}},
        {"fifth changes nothing", {1.0, 1.2, 1.4, 1.6, 1.8}, {}},
        {"slow double", {1.0, 2.0}, {{1.4, 1}, {2.4, 1}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Called again for each row, so no row inherits the touches, timers or reports of the one
        // before.
        SetUp();
        for (double t : c.downs) touchDown(t);
        RunLoop::main().runUntil(10);
        EXPECT_EQ(listener->reports, c.expected);
    }
}

TEST_F(TapImageViewTest, ASecondTapAfterTheSingleReportRanGivesOneThenTwo) {
    // A count of 2 that arrives after the single report has run. The window's tap interval
    // is shorter than the report delay, so the touches carry their counts directly.
    auto touch = [&](unsigned count, double t) {
        RunLoop::main().runUntil(t);
        auto tch = UITouch::create(window, CGPointMake(1, 1), t, count);
        view->touchesBegan({tch}, nullptr);
    };
    touch(1, 1.0);
    touch(2, 1.45);  // the single report ran at 1.4
    RunLoop::main().runUntil(10);
    EXPECT_EQ(listener->reports, (Reports{{1.4, 1}, {1.85, 2}}));
}

// The single from 1.0 is still waiting when the counts 0, 5 and 9 arrive, and it must arrive at
// 1.4 untouched.
TEST_F(TapImageViewTest, CountZeroAndCountsAboveFourDoNothingAndCancelNothing) {
    auto touch = [&](unsigned count, double t) {
        RunLoop::main().runUntil(t);
        view->touchesBegan({UITouch::create(window, CGPointMake(1, 1), t, count)}, nullptr);
    };
    touch(1, 1.0);
    touch(0, 1.1);
    touch(5, 1.2);
    touch(9, 1.3);
    RunLoop::main().runUntil(10);
    EXPECT_EQ(listener->reports, (Reports{{1.4, 1}}));
}

TEST_F(TapImageViewTest, WithoutADelegateTapsHaveNoEffect) {
    view->setDelegate({});
    touchDown(1.0);
    touchDown(3.0);
    touchDown(3.1);
    RunLoop::main().runUntil(10);
    EXPECT_TRUE(listener->reports.empty());
    // A report scheduled for a missing delegate must not remain behind as a timer.
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

// The view must not own its delegate: the listener goes away while its report is waiting, and the
// report then runs with nobody to tell.
TEST_F(TapImageViewTest, AGoneDelegateHearsNothing) {
    touchDown(1.0);
    std::weak_ptr<Listener> weak = listener;
    listener.reset();
    RunLoop::main().runUntil(10);  // must not crash
    EXPECT_TRUE(weak.expired());
}

// The delegate is looked up when the report runs, not when the tap happens, so the replacement
// receives it. Once the window and the test have let go, only the pending report holds the view,
// and it releases the view after running.
TEST_F(TapImageViewTest, ARemovedViewStillReportsToTheDelegateSetWhenItRuns) {
    touchDown(1.0);
    std::weak_ptr<TapImageView> weakView = view;
    view->removeFromSuperview();
    auto other = Listener::create();
    view->setDelegate(other);
    view.reset();
    EXPECT_FALSE(weakView.expired());  // the pending report keeps it
    RunLoop::main().runUntil(10);
    EXPECT_TRUE(listener->reports.empty());
    EXPECT_EQ(other->reports, (Reports{{1.4, 1}}));
    EXPECT_TRUE(weakView.expired());
}

// The tap view lies above the image view and covers it, so the touches land there. Unlike the
// image view, it does not cancel on a second tap: the tap at 1.0 is reported at 1.4 despite the
// one at 1.2.
TEST_F(TapImageViewTest, TapViewReportsEveryFirstTapOnce) {
    auto tapView = TapView::create(CGRectMake(0, 0, 320, 480));
    window->addSubview(tapView);
    tapView->setDelegate(listener);
    touchDown(1.0);
    touchDown(1.2);  // the second tap of a double: nothing more
    touchDown(3.0, CGPointMake(50, 50));
    RunLoop::main().runUntil(10);
    EXPECT_EQ(listener->singles, (std::vector<double>{1.4, 3.4}));
}

TEST_F(TapImageViewTest, LayoutsCreateBothClassesByName) {
    registerTapViewClasses();
    for (const char* name : {"TapImageView", "TapView"}) {
        auto info = ClassRegistry::find(name);
        ASSERT_TRUE(info) << name;
        ASSERT_TRUE(info->factory()) << name;
        // The first call fetches the factory and the second runs it. An outlet set by name must
        // accept a listener and refuse an object that lacks the delegate interface.
        auto object = info->factory()();
        EXPECT_TRUE(object->setOutlet("delegate", listener));
        EXPECT_FALSE(object->setOutlet("delegate", UIWindow::create()));  // not a delegate
    }
}

}  // namespace
