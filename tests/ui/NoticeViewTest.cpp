/*
 * Posts notices over a test window and moves the run loop's clock to see how long they stay. A
 * notice is the window's front subview and what current() returns until its time runs out, another
 * notice replaces it or its action runs. After a replacement or a used action, performAction()
 * refuses. A window has to exist before the post, which otherwise yields null.
 */
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "platform/ui/NoticeView.h"
#include "platform/ui/UIButton.h"

namespace {

class NoticeViewTest : public UITest {
protected:
    // Takes a point on the run loop's clock, not a length of time, so callers add their own start.
    void advanceTo(double t) { RunLoop::main().runUntil(t); }
};

TEST_F(NoticeViewTest, ShowsOverTheKeyWindowForItsTimeThenGoes) {
    EXPECT_EQ(NoticeView::post("nowhere"), nullptr);  // no window yet
    auto window = visibleWindow();
    auto under = UIView::create(window->bounds());
    window->addSubview(under);
    struct Case {
        bool action;
        double seconds;
    };
    for (const Case c :
         {Case{false, NoticeView::kSeconds}, Case{true, NoticeView::kActionSeconds}}) {
        SCOPED_TRACE(c.action);
        const double start = RunLoop::main().now();
        std::optional<NoticeView::Action> action;
        if (c.action) action = NoticeView::Action{"Undo", [] {}};
        auto notice = NoticeView::post("Copied to Clipboard", std::move(action));
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->superview(), window);
        EXPECT_EQ(window->subviews().back(), notice);
        EXPECT_EQ(notice->frame(), NoticeView::kFrame);
        EXPECT_EQ(notice->text(), "Copied to Clipboard");
        EXPECT_EQ(NoticeView::current(), notice);
        EXPECT_EQ(notice->actionButton() != nullptr, c.action);
        // A hundredth of a second before the end the notice is still current; at the end itself it
        // is gone.
        advanceTo(start + c.seconds - 0.01);
        EXPECT_EQ(NoticeView::current(), notice);
        advanceTo(start + c.seconds);
        EXPECT_EQ(NoticeView::current(), nullptr);
        EXPECT_EQ(notice->superview(), nullptr);
    }
}

TEST_F(NoticeViewTest, ANewNoticeReplacesTheOneShownAndItsTimer) {
    auto window = visibleWindow();
    int undone = 0;
    auto first = NoticeView::post("Moved to Trash", NoticeView::Action{"Undo", [&] { ++undone; }});
    advanceTo(2);
    auto second = NoticeView::post("Mail sent");
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(NoticeView::current(), second);
    // The first one's timer does not take the second one away early.
    advanceTo(2 + NoticeView::kSeconds - 0.01);
    EXPECT_EQ(NoticeView::current(), second);
    EXPECT_FALSE(first->performAction()) << "an action goes with its notice";
    EXPECT_EQ(undone, 0);
}

TEST_F(NoticeViewTest, OnlyTheActionButtonTakesTouchesAndItActsOnce) {
    auto window = visibleWindow();
    auto under = UIButton::create(window->bounds());
    int underTaps = 0;
    // The button calls its target by selector name, so the counter registers hit in its class info
    // and hands that out through objectClass().
    struct Counter : Object {
        static const ClassInfo& classInfo() {
            static const ClassInfo info = ClassBuilder<Counter, Object>("NoticeTestCounter")
                                              .selector("hit", &Counter::hit)
                                              .build();
            return info;
        }
        const ClassInfo& objectClass() const override { return classInfo(); }
        void hit() { ++*count; }
        int* count = nullptr;
    };
    auto counter = std::make_shared<Counter>();
    counter->count = &underTaps;
    under->addTarget(counter, "hit", UIControlEventTouchUpInside);
    window->addSubview(under);

    int undone = 0;
    auto notice = NoticeView::post("Moved to Trash", NoticeView::Action{"Undo", [&] { ++undone; }});
    // A small patch clear of the action button. Its middle lies 25 across and 15 down from the
    // notice's corner, and a touch there reaches the view below.
    const CGRect text =
        CGRectMake(NoticeView::kFrame.origin.x + 20, NoticeView::kFrame.origin.y + 10, 10, 10);
    EXPECT_EQ(window->hitTest(CGPointMake(CGRectGetMidX(text), CGRectGetMidY(text))), under);
    tap(*window, CGPointMake(CGRectGetMidX(text), CGRectGetMidY(text)), 0);
    EXPECT_EQ(underTaps, 1);

    // Converting to nullptr turns the button's own coordinates into the window's, which hitTest
    // and tap take.
    const CGRect button =
        notice->actionButton()->convertRectToView(notice->actionButton()->bounds(), nullptr);
    const CGPoint middle = CGPointMake(CGRectGetMidX(button), CGRectGetMidY(button));
    EXPECT_EQ(window->hitTest(middle), notice->actionButton());
    tap(*window, middle, 1);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(underTaps, 1);
    EXPECT_EQ(NoticeView::current(), nullptr);
    // The tap used the action up, so a second call returns false and the count stays at 1.
    EXPECT_FALSE(notice->performAction());
    EXPECT_EQ(undone, 1);
}

}  // namespace
