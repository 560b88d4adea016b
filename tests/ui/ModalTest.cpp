/*
 * Follows modal presentation through time: which views the window holds and in what order, where
 * the sliding view is shown, and which appearance callbacks arrive. Every test starts with the
 * presenter's view between two small neighbours and moves the main run loop to chosen moments
 * around the 0.3 second slides. The controllers write their callbacks to one common list, which is
 * cleared before each stretch under test. A view's center() is the value that was set, while
 * presentationState(t) gives what is seen at time t, and the tests rely on that difference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/ui/UIViewController.h"

namespace {

// One list for all controllers, so that the order between the presenter and the modal can be seen.
// It outlives a single test, which is why the fixture clears it.
std::vector<std::string> g_calls;

class Screen : public UIViewController {
public:
    static std::shared_ptr<Screen> create(std::string name) {
        auto c = std::shared_ptr<Screen>(new Screen);
        c->m_name = std::move(name);
        return c;
    }
    // The entry holds the controller's name and the callback; the animated flag is dropped, so the
    // expected lists are the same with and without a slide.
    void viewWillAppear(bool) override { g_calls.push_back(m_name + " willAppear"); }
    void viewDidAppear(bool) override { g_calls.push_back(m_name + " didAppear"); }
    void viewWillDisappear(bool) override { g_calls.push_back(m_name + " willDisappear"); }
    void viewDidDisappear(bool) override { g_calls.push_back(m_name + " didDisappear"); }

private:
    std::string m_name;
};

using Calls = std::vector<std::string>;

// The screen is 320 x 480: a full-screen view is centred at (160, 240) and starts or ends a
// slide at (160, 720), just below it.
constexpr CGPoint kTop{160, 240};
// One screen height below kTop: 240 + 480 = 720, which puts the top edge of a 480 high view at
// 480, exactly the bottom of the screen.
constexpr CGPoint kBelow{160, 720};

class ModalTest : public UITest {
protected:
    // The order of the addSubview calls puts the presenter's view at index 1, and the tests use
    // that index to see that it returns to its old place. The modal's view is fetched early and
    // the list cleared last, so nothing recorded during the setup leaks into a test.
    void SetUp() override {
        UITest::SetUp();
        window = visibleWindow();
        window->addSubview(UIView::create(CGRectMake(0, 0, 10, 10)));
        presenter = Screen::create("p");
        window->addSubview(presenter->view());
        window->addSubview(UIView::create(CGRectMake(0, 0, 5, 5)));
        modal = Screen::create("m");
        modal->view();
        g_calls.clear();
    }

    // The argument is a moment on the run loop's clock and not a length of time; calls in one test
    // therefore use rising numbers.
    void runTo(double t) { RunLoop::main().runUntil(t); }
    // True only for a direct subview of the window. A null view counts as not in it.
    bool inWindow(const std::shared_ptr<UIView>& view) const {
        return view && view->superview() == window;
    }
    // A view that is absent gives the size of the list, so a check for index 1 also fails when the
    // presenter's view has been taken out of the usual three or four.
    std::size_t indexOf(const std::shared_ptr<UIView>& view) const {
        auto& list = window->subviews();
        return static_cast<std::size_t>(std::find(list.begin(), list.end(), view) - list.begin());
    }
    CGFloat shownY(const std::shared_ptr<UIView>& view, double t) const {
        return view->presentationState(t).center.y;
    }

    // The tests reset some of these pointers themselves to find out who else keeps the objects
    // alive.
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Screen> presenter;
    std::shared_ptr<Screen> modal;
};

TEST_F(ModalTest, ThePresentersViewStaysUnderneathUntilTheSlideUpEnds) {
    auto presenterView = presenter->view();
    presenter->presentModalViewController(modal, true);
    EXPECT_EQ(presenter->modalViewController(), modal);
    EXPECT_EQ(window->subviews().back(), modal->view()) << "the slide runs above it";
    EXPECT_TRUE(inWindow(presenterView));
    EXPECT_EQ(indexOf(presenterView), 1u);
    // The slide started at 0 and lasts 0.3 seconds. Looking at 0.29 and again at 0.3 pins the
    // removal of the presenter's view to the end of the slide.
    runTo(0.29);
    EXPECT_TRUE(inWindow(presenterView));
    runTo(0.3);
    EXPECT_FALSE(inWindow(presenterView));
    EXPECT_TRUE(inWindow(modal->view()));
    EXPECT_EQ(modal->view()->center(), kTop);
}

TEST_F(ModalTest, ThePresentedViewIsShownPartWayUpMidSlide) {
    presenter->presentModalViewController(modal, true);
    auto view = modal->view();
    // Ease in-out: slow at both ends, half way at half time.
    const struct {
        // The run loop stands still in this test; the position is simply asked for at each time t.
        // Half way between 720 and 240 is 480, where the curve is allowed half a point of error,
        // while the ends must match exactly because their tolerance is 0.
        double t;
        CGFloat y;
        CGFloat tolerance;
    } cases[] = {{0, 720, 0}, {0.15, 480, 0.5}, {0.3, 240, 0}, {1, 240, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(shownY(view, c.t), c.y, c.tolerance);
        EXPECT_EQ(view->presentationState(c.t).center.x, 160);
    }
    // Moving less near the ends than in the middle.
    EXPECT_LT(720 - shownY(view, 0.03), shownY(view, 0.135) - shownY(view, 0.165));
    // Both spans compared above last 0.03 seconds, one at the start and one around the middle at
    // 0.15. Here a larger y means lower on the screen, so the view has to be lower at 0.1 than at
    // 0.2.
    EXPECT_GT(shownY(view, 0.1), shownY(view, 0.2));
}

TEST_F(ModalTest, ADismissalMidSlideUpSlidesDownFromWhereTheViewIsShown) {
    presenter->presentModalViewController(modal, true);
    auto view = modal->view();
    runTo(0.1);
    const CGFloat shown = shownY(view, 0.1);
    // Makes sure the view really is between its two ends; at either end the checks for a smooth
    // turn would prove little.
    ASSERT_GT(shown, 300);
    ASSERT_LT(shown, 700);

    presenter->dismissModalViewControllerAnimated(true);
    // No jump: at the moment of the dismissal it is where it was, and it goes down from there.
    EXPECT_NEAR(shownY(view, 0.1), shown, 0.01);
    auto down = platform::AnimationLog::shared().recordsFor(view.get(),
                                                            platform::AnimatedProperty::Center);
    ASSERT_FALSE(down.empty());
    // The slide down has to start from the position shown at 0.1. The view's own centre would be
    // the wrong start, since that already holds the end of the slide up.
    EXPECT_NEAR(std::get<CGPoint>(down.back().from).y, shown, 0.01);
    EXPECT_EQ(std::get<CGPoint>(down.back().to), kBelow);
    EXPECT_EQ(down.back().start, 0.1);
    // The way down takes the full 0.3 seconds although less than a whole screen is left to travel,
    // so it ends at 0.1 + 0.3 = 0.4.
    EXPECT_EQ(down.back().duration, 0.3);
    EXPECT_GT(shownY(view, 0.25), shown);
    EXPECT_LT(shownY(view, 0.25), 720);

    // The presenter's view never left, and the one slide-up's end takes nothing away.
    EXPECT_EQ(indexOf(presenter->view()), 1u);
    // Falls after 0.3, when the interrupted slide up would have ended, and before 0.4, when the
    // slide down ends. A stale completion from the first slide would remove the presenter's view
    // by now.
    runTo(0.35);
    EXPECT_EQ(indexOf(presenter->view()), 1u);
    EXPECT_TRUE(inWindow(view)) << "still sliding down";
    runTo(0.4);
    EXPECT_FALSE(inWindow(view));
    EXPECT_EQ(indexOf(presenter->view()), 1u);
    EXPECT_EQ(window->subviews().size(), 3u);
}

TEST_F(ModalTest, TheDismissedViewSlidesDownAboveThePresenterAndIsRemovedAtTheEnd) {
    presenter->presentModalViewController(modal, true);
    runTo(1);
    presenter->dismissModalViewControllerAnimated(true);
    std::weak_ptr<Screen> weakModal = modal;
    std::weak_ptr<UIView> weakView = modal->view();
    // The test gives up its own hold on the modal, so from here on only the window and the pending
    // slide can keep the view alive.
    modal.reset();

    // Back underneath at once, in its old place between its neighbours.
    auto view = weakView.lock();
    ASSERT_TRUE(view);
    EXPECT_EQ(indexOf(presenter->view()), 1u);
    EXPECT_EQ(window->subviews().back(), view);
    EXPECT_EQ(presenter->modalViewController(), nullptr);
    EXPECT_EQ(shownY(view, 1), 240);
    EXPECT_NEAR(shownY(view, 1.15), 480, 0.5);
    // The locked pointer is a strong reference; kept any longer, it would make the expiry check at
    // 1.3 fail.
    view.reset();

    runTo(1.29);
    EXPECT_FALSE(weakView.expired()) << "the pending removal keeps the view";
    // Two neighbours, the presenter's view and the one still sliding away.
    EXPECT_EQ(window->subviews().size(), 4u);
    runTo(1.3);
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(weakModal.expired());
    ASSERT_EQ(window->subviews().size(), 3u);
    EXPECT_EQ(window->subviews()[1], presenter->view());
}

TEST_F(ModalTest, TheCallbacksKeepTheirOrderAndMomentsWhateverTheSlides) {
    const Calls presented{"p willDisappear", "m willAppear", "p didDisappear", "m didAppear"};
    const Calls dismissed{"m willDisappear", "p willAppear", "m didDisappear", "p didAppear"};
    const struct {
        // The cases dismiss at the very start of the slide up, in the middle of it, at its exact
        // end and long after it.
        double dismissAt;  // after the presentation at 0
    } cases[] = {{0}, {0.1}, {0.3}, {2}};
    for (auto c : cases) {
        SCOPED_TRACE(c.dismissAt);
        // The clock runs on from case to case, so the moments are counted from here and not from
        // 0.
        const double start = RunLoop::main().now();
        g_calls.clear();
        presenter->presentModalViewController(modal, true);
        // The run loop has not moved since the call, so all four callbacks have to be sent from
        // within the presentation itself.
        EXPECT_EQ(g_calls, presented);
        g_calls.clear();
        runTo(start + c.dismissAt);
        EXPECT_TRUE(g_calls.empty()) << "the end of the slide sends nothing";
        presenter->dismissModalViewControllerAnimated(true);
        EXPECT_EQ(g_calls, dismissed);
        g_calls.clear();
        // One second is well past the 0.3 of the slide, so both the late callbacks and the late
        // removals would have happened.
        runTo(start + c.dismissAt + 1);
        EXPECT_TRUE(g_calls.empty());
        EXPECT_TRUE(presenter->isOnScreen());
        EXPECT_FALSE(modal->isOnScreen());
        EXPECT_TRUE(inWindow(presenter->view()));
        EXPECT_FALSE(inWindow(modal->view()));
    }
}

TEST_F(ModalTest, PresentingAgainWhileTheSlideDownRunsBringsTheSameViewBackUp) {
    presenter->presentModalViewController(modal, true);
    runTo(1);
    presenter->dismissModalViewControllerAnimated(true);
    // The slide down began at 1 and would end at 1.3, so this is two thirds of the way through it.
    runTo(1.2);
    auto view = modal->view();
    const CGFloat shown = shownY(view, 1.2);
    ASSERT_GT(shown, 240);
    ASSERT_LT(shown, 720);
    g_calls.clear();

    presenter->presentModalViewController(modal, true);
    EXPECT_EQ(g_calls, (Calls{"p willDisappear", "m willAppear", "p didDisappear", "m didAppear"}));
    EXPECT_EQ(presenter->modalViewController(), modal);
    EXPECT_NEAR(shownY(view, 1.2), shown, 0.01) << "up again from where it is";
    EXPECT_EQ(window->subviews().back(), view);
    // The old slide-down's end (1.3) takes nothing away; the new slide-up's end (1.5) takes
    // the presenter's view.
    runTo(1.35);
    // At 1.35 the modal's view would be missing if the removal planned by the first dismissal
    // still took effect after the second presentation.
    EXPECT_TRUE(inWindow(view));
    EXPECT_TRUE(inWindow(presenter->view()));
    runTo(1.5);
    EXPECT_TRUE(inWindow(view));
    EXPECT_FALSE(inWindow(presenter->view()));
    EXPECT_EQ(view->center(), kTop);
    EXPECT_EQ(shownY(view, 1.5), 240);

    // And it goes away as usual.
    presenter->dismissModalViewControllerAnimated(true);
    runTo(2);
    EXPECT_FALSE(inWindow(view));
    EXPECT_TRUE(inWindow(presenter->view()));
}

TEST_F(ModalTest, TouchesDuringTheSlideDownReachThePresenterUnderneath) {
    // The camera takes its next photo while the saving screen still slides away.
    auto button = UIView::create(CGRectMake(100, 100, 50, 50));
    // The button covers 100 to 150 in both directions, so the point (120, 120) lies inside it.
    presenter->view()->addSubview(button);
    presenter->presentModalViewController(modal, true);
    runTo(1);
    EXPECT_EQ(window->hitTest(CGPointMake(120, 120)), modal->view());
    presenter->dismissModalViewControllerAnimated(true);
    runTo(1.1);
    // The same point is tested before and during the slide down. At 1.1 the modal's view is still
    // in the window, since it leaves at 1.3, yet the touch has to find the button.
    EXPECT_EQ(window->hitTest(CGPointMake(120, 120)), button);
}

TEST_F(ModalTest, NotAnimatedTheViewsChangeAtOnce) {
    presenter->presentModalViewController(modal, false);
    EXPECT_FALSE(inWindow(presenter->view()));
    EXPECT_TRUE(inWindow(modal->view()));
    EXPECT_TRUE(platform::AnimationLog::shared().records().empty());
    presenter->dismissModalViewControllerAnimated(false);
    EXPECT_TRUE(inWindow(presenter->view()));
    EXPECT_FALSE(inWindow(modal->view()));
    // The run loop was never advanced here, so a removal left to a timer would show up as pending.
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

TEST_F(ModalTest, ReleasingThePresenterMidSlideCrashesNothing) {
    // The last two cases dismiss 0.05 before the release: at 0.05, during the slide up, and at
    // 0.45, after it has ended. The release then falls within the slide down.
    const struct {
        double releaseAt;
        bool dismissFirst;
    } cases[] = {{0, false}, {0.1, false}, {0.1, true}, {0.5, true}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.releaseAt << c.dismissFirst);
        // Every case needs a new window, presenter and modal, because the one before has reset the
        // pointers. The times below are absolute and count on the clock being back at its start.
        SetUp();
        std::weak_ptr<Screen> weakPresenter = presenter;
        std::weak_ptr<Screen> weakModal = modal;
        std::weak_ptr<UIView> modalView = modal->view();
        presenter->presentModalViewController(modal, true);
        // From here the presenter is what keeps the modal controller alive, so the two are
        // expected to go together.
        modal.reset();
        if (c.dismissFirst) {
            runTo(c.releaseAt - 0.05);
            presenter->dismissModalViewControllerAnimated(true);
        }
        runTo(c.releaseAt);
        // Only the window holds the presenter's view now.
        presenter.reset();
        EXPECT_TRUE(weakPresenter.expired());
        EXPECT_TRUE(weakModal.expired());
        runTo(c.releaseAt + 1);
        if (c.dismissFirst) {
            EXPECT_TRUE(modalView.expired());
        } else {
            EXPECT_FALSE(modalView.expired()) << "what is shown stays";
        }
        auto stillShown = modalView.lock();
        // Three either way: the neighbours plus the presenter's view after a dismissal, or plus
        // the modal's view without one.
        EXPECT_EQ(window->subviews().size(), 3u);
        if (stillShown) {
            EXPECT_EQ(window->subviews().back(), stillShown);
        }
        TearDown();
    }
}

}  // namespace
