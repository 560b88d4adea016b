/*
 * Checks how a window turns raw touch phases into calls on views: tap counting, which view
 * receives a touch, passing up to a superview, and cancelling. RecordingView overrides the four
 * touch methods and writes down what it was sent, and the tests compare that log with the phases
 * they injected. Times are passed in by hand, so tap intervals are exact and nothing waits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "UITestSupport.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIView.h"

namespace {

class RecordingView : public UIView {
public:
    static std::shared_ptr<RecordingView> create(CGRect frame) {
        return std::shared_ptr<RecordingView>(new RecordingView(frame));
    }
    void touchesBegan(const UITouchSet& touches, UIEvent*) override {
        log.push_back("began");
        // Read at touch-down, so the count already includes the tap that is just starting.
        counts.push_back(anyObject(touches)->tapCount());
        // Stored in this view's own coordinates, even when the touch first hit a subview.
        locations.push_back(anyObject(touches)->locationInView(this));
    }
    void touchesMoved(const UITouchSet&, UIEvent*) override { log.push_back("moved"); }
    void touchesEnded(const UITouchSet&, UIEvent*) override { log.push_back("ended"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { log.push_back("cancelled"); }

    std::vector<std::string> log;
    std::vector<unsigned> counts;
    std::vector<CGPoint> locations;

protected:
    explicit RecordingView(CGRect frame) : UIView(frame) {}
};

class TouchTest : public UITest {};

TEST_F(TouchTest, TapCountsRiseWithinTheIntervalAndDistance) {
    struct Step {
        CGPoint point;
        double time;
        unsigned count;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Between touch-downs 0.35 seconds still counts and 0.36 does not. For distance, a move of
    // (12, 16) is exactly 20 points and counts, while 21 does not. The interval runs from the tap
    // before, not from the first one: the third quick tap comes at 0.6 but only 0.3 after the
    // second.
    const Case cases[] = {
        {"a lone tap", {{{100, 100}, 0, 1}}},
        {"quick taps count up", {{{100, 100}, 0, 1}, {{100, 100}, 0.3, 2}, {{105, 100}, 0.6, 3}}},
        {"too slow", {{{100, 100}, 0, 1}, {{100, 100}, 0.36, 1}}},
        {"just in time", {{{100, 100}, 0, 1}, {{100, 100}, 0.35, 2}}},
        {"too far", {{{100, 100}, 0, 1}, {{121, 100}, 0.1, 1}}},
        {"just near enough", {{{100, 100}, 0, 1}, {{112, 116}, 0.1, 2}}},
        {"a new series after a gap",
         {{{100, 100}, 0, 1}, {{100, 100}, 0.2, 2}, {{100, 100}, 1.0, 1}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts again at time 0 and at the same point, so each gets a new window to
        // keep the taps of the case before out of its counts.
        auto window = visibleWindow();
        auto view = RecordingView::create(CGRectMake(0, 0, 320, 480));
        window->addSubview(view);
        for (auto& s : c.steps) tap(*window, s.point, s.time);
        std::vector<unsigned> expected;
        for (auto& s : c.steps) expected.push_back(s.count);
        EXPECT_EQ(view->counts, expected);
    }
}

TEST_F(TouchTest, EveryPhaseGoesToTheViewHitAtTouchDown) {
    auto window = visibleWindow();
    auto left = RecordingView::create(CGRectMake(0, 0, 160, 480));
    auto right = RecordingView::create(CGRectMake(160, 0, 160, 480));
    window->addSubview(left);
    window->addSubview(right);
    window->handleTouch(UITouchPhaseBegan, CGPointMake(10, 10), 0);
    // This point lies over the right view, yet the move still belongs to the left one, where the
    // touch began.
    window->handleTouch(UITouchPhaseMoved, CGPointMake(300, 10), 0.1);
    left->removeFromSuperview();  // still gets the rest of its touch
    window->handleTouch(UITouchPhaseEnded, CGPointMake(300, 10), 0.2);
    EXPECT_EQ(left->log, (std::vector<std::string>{"began", "moved", "ended"}));
    EXPECT_TRUE(right->log.empty());
    ASSERT_EQ(left->locations.size(), 1u);
    // Only touch-down stores a location, so there is one entry although three phases arrived.
    EXPECT_EQ(left->locations[0], CGPointMake(10, 10));
    // Later phases with no touch down go nowhere.
    EXPECT_FALSE(window->handleTouch(UITouchPhaseEnded, CGPointMake(1, 1), 0.3));
}

TEST_F(TouchTest, AViewThatDoesNotHandleTouchesPassesThemToItsSuperview) {
    auto window = visibleWindow();
    auto parent = RecordingView::create(CGRectMake(0, 0, 320, 480));
    // A plain UIView does nothing with touches itself. It covers the tapped point, so the touch
    // reaches the parent only by being passed up.
    auto plain = UIView::create(CGRectMake(10, 10, 100, 100));
    window->addSubview(parent);
    parent->addSubview(plain);
    tap(*window, CGPointMake(50, 50), 0);
    EXPECT_EQ(parent->log, (std::vector<std::string>{"began", "ended"}));
    // The location is measured in the parent. In the plain view's own coordinates the same point
    // would be (40, 40).
    EXPECT_EQ(parent->locations.at(0), CGPointMake(50, 50));
}

TEST_F(TouchTest, ASecondTouchDownCancelsTheFirst) {
    auto window = visibleWindow();
    auto view = RecordingView::create(CGRectMake(0, 0, 320, 480));
    window->addSubview(view);
    window->handleTouch(UITouchPhaseBegan, CGPointMake(10, 10), 0);
    // No lift was sent for the first touch, so the window has to close it with a cancel before the
    // new one begins. That way the view never has two touches open.
    window->handleTouch(UITouchPhaseBegan, CGPointMake(200, 200), 1);
    window->handleTouch(UITouchPhaseEnded, CGPointMake(200, 200), 1.1);
    EXPECT_EQ(view->log, (std::vector<std::string>{"began", "cancelled", "began", "ended"}));
}

}  // namespace
