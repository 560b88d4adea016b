/*
 * Checks how UIView turns setter calls made between beginAnimations and commitAnimations into
 * animations. A setter changes the model value at once, and the change becomes a record in the
 * shared AnimationLog when the outermost block commits. The tests read the outcome from those
 * records and from presentationState(t), which gives the values on screen at time t. Tests that
 * leave m_clock alone pass times counted from zero, so they need the fixture's clock to read 0 at
 * commit, and the exact record counts need a log that starts empty.
 */
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIView.h"
#include "platform/ui/render/TransitionSnapshot.h"

namespace {

using platform::AnimatedProperty;
using platform::AnimationLog;

class AnimationTest : public UITest {};

TEST_F(AnimationTest, TheModelChangesAtOnceAndTheChangeIsRecorded) {
    // A start other than zero shows that the record takes its start time from the clock.
    m_clock->set(10);
    auto view = UIView::create(CGRectMake(0, 0, 100, 100));
    UIView::beginAnimations();
    UIView::setAnimationDuration(0.5);
    view->setAlpha(0.25f);
    view->setCenter(CGPointMake(10, 20));
    EXPECT_EQ(view->alpha(), 0.25f);
    EXPECT_TRUE(AnimationLog::shared().records().empty());  // not before the commit
    UIView::commitAnimations();

    auto alpha = AnimationLog::shared().recordsFor(view.get(), AnimatedProperty::Alpha);
    ASSERT_EQ(alpha.size(), 1u);
    EXPECT_EQ(std::get<CGFloat>(alpha[0].from), 1.0f);
    EXPECT_EQ(std::get<CGFloat>(alpha[0].to), 0.25f);
    EXPECT_EQ(alpha[0].start, 10);
    EXPECT_EQ(alpha[0].duration, 0.5);
    EXPECT_EQ(alpha[0].transition, UIViewAnimationTransitionNone);
    auto center = AnimationLog::shared().recordsFor(view.get(), AnimatedProperty::Center);
    ASSERT_EQ(center.size(), 1u);
    EXPECT_EQ(std::get<CGPoint>(center[0].from), CGPointMake(50, 50));
}

TEST_F(AnimationTest, ALaterSetReplacesTheEarlierOneFromTheValueJustBeforeIt) {
    // The shutter flash: full strength at once, then a fade over the block.
    auto flash = UIView::create(CGRectMake(0, 0, 320, 480));
    flash->setAlpha(0);
    UIView::beginAnimations();
    UIView::setAnimationDuration(0.5);
    flash->setAlpha(1.0f);
    // The first set goes from 0 to 1 and the second from 1 to 0. The surviving record keeps the
    // second pair; joining them into 0 to 0 would leave nothing to fade.
    flash->setAlpha(0.0f);
    UIView::commitAnimations();

    auto records = AnimationLog::shared().recordsFor(flash.get(), AnimatedProperty::Alpha);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::get<CGFloat>(records[0].from), 1.0f);
    EXPECT_EQ(std::get<CGFloat>(records[0].to), 0.0f);
    EXPECT_EQ(flash->alpha(), 0.0f);
    // On screen it starts at full strength and is gone at the end.
    EXPECT_NEAR(flash->presentationState(0).alpha, 1.0f, 1e-6);
    EXPECT_NEAR(flash->presentationState(0.25).alpha, 0.5f, 1e-3);
    EXPECT_EQ(flash->presentationState(0.5).alpha, 0.0f);
}

TEST_F(AnimationTest, PresentationEasesInAndOut) {
    auto view = UIView::create(CGRectMake(0, 0, 10, 10));
    UIView::beginAnimations();
    UIView::setAnimationDuration(1.0);
    view->setCenter(CGPointMake(105, 5));
    UIView::commitAnimations();
    // The center starts at (5, 5) and travels 100 along x, so taking off 5 gives the distance
    // covered, and linear motion would read 10 at 0.1.
    const float early = view->presentationState(0.1).center.x - 5;
    const float middle = view->presentationState(0.5).center.x - 5;
    EXPECT_LT(early, 10.0f);  // slower than linear at the start
    EXPECT_NEAR(middle, 50.0f, 0.5f);
    EXPECT_EQ(view->presentationState(1.0).center, CGPointMake(105, 5));
    EXPECT_TRUE(view->isAnimating(0.9));
    // The end is exclusive: an animation from 0 lasting 1.0 no longer runs at exactly 1.0.
    EXPECT_FALSE(view->isAnimating(1.0));
    // A change outside a block shows at once.
    view->setCenter(CGPointMake(0, 0));
    // Time 0.5 lies inside the earlier animation, so the plain set has to override that record.
    EXPECT_EQ(view->presentationState(0.5).center, CGPointMake(0, 0));
}

TEST_F(AnimationTest, NestedBlocksKeepTheirDurationsAndStartAtTheOutermostCommit) {
    auto a = UIView::create();
    auto b = UIView::create();
    auto c = UIView::create();
    m_clock->set(2);
    UIView::beginAnimations();
    UIView::setAnimationDuration(0.5);
    a->setAlpha(0.5f);
    UIView::beginAnimations();  // inherits 0.5
    b->setAlpha(0.5f);
    // b was set before this call yet records 0.2, so a block's duration also applies to changes
    // already made in it.
    UIView::setAnimationDuration(0.2);
    UIView::commitAnimations();
    EXPECT_TRUE(AnimationLog::shared().records().empty());
    // Set after the inner block closed, c gets the outer 0.5.
    c->setAlpha(0.5f);
    UIView::commitAnimations();

    auto& records = AnimationLog::shared().records();
    ASSERT_EQ(records.size(), 3u);
    auto durationOf = [&](const std::shared_ptr<UIView>& v) {
        return AnimationLog::shared().recordsFor(v.get()).at(0).duration;
    };
    EXPECT_EQ(durationOf(a), 0.5);
    EXPECT_EQ(durationOf(b), 0.2);
    EXPECT_EQ(durationOf(c), 0.5);
    for (auto& r : records) EXPECT_EQ(r.start, 2);
    // Unbalanced commits do nothing.
    UIView::commitAnimations();
    EXPECT_FALSE(UIView::isInAnimationBlock());
}

TEST_F(AnimationTest, TransitionsAreRecordedWithTheContainerAndASnapshotBeforeTheChange) {
    auto window = UIWindow::create();
    auto page = UIView::create(CGRectMake(0, 0, 320, 480));
    // 99 cannot come from the empty window, so reading 0 later proves the hook ran, and ran before
    // page was added.
    std::size_t subviewsAtSnapshot = 99;
    auto taken = std::make_shared<platform::TransitionSnapshot>(platform::CairoSurface());
    platform::setTransitionSnapshotter([&](UIView& container) {
        subviewsAtSnapshot = container.subviews().size();
        return taken;
    });
    UIView::beginAnimations();
    UIView::setAnimationDuration(0.5);
    UIView::setAnimationTransition(UIViewAnimationTransitionFlipFromLeft, window.get(), true);
    window->addSubview(page);
    UIView::commitAnimations();
    // The hook refers to locals of this test, so it is removed before the ASSERT lines, which may
    // return early.
    platform::setTransitionSnapshotter(nullptr);

    EXPECT_EQ(subviewsAtSnapshot, 0u);
    auto& transitions = AnimationLog::shared().transitions();
    ASSERT_EQ(transitions.size(), 1u);
    EXPECT_EQ(transitions[0].container.lock(), window);
    EXPECT_EQ(transitions[0].transition, UIViewAnimationTransitionFlipFromLeft);
    EXPECT_EQ(transitions[0].duration, 0.5);
    ASSERT_TRUE(transitions[0].snapshot);
    EXPECT_EQ(transitions[0].snapshot, taken);
    EXPECT_EQ(AnimationLog::shared().runningTransitions(0.4).size(), 1u);
    EXPECT_TRUE(AnimationLog::shared().runningTransitions(0.5).empty());
}

TEST_F(AnimationTest, AnEqualValueRecordsNothing) {
    auto view = UIView::create();
    UIView::beginAnimations();
    // A new view already has the identity transform and alpha 1.
    view->setTransform(CGAffineTransformIdentity);
    view->setAlpha(1);
    UIView::commitAnimations();
    EXPECT_TRUE(AnimationLog::shared().records().empty());
}

TEST_F(AnimationTest, ARotationInterpolatesAsARotation) {
    auto view = UIView::create(CGRectMake(0, 0, 10, 10));
    UIView::beginAnimations();
    UIView::setAnimationDuration(0.2);
    // A quarter turn goes from a = 1, b = 0 to a = 0, b = 1. Blending the matrix entries would
    // give 0.5 and 0.5 half way, so a * a + b * b would be 0.5 and the view would shrink; blending
    // the angle keeps the sum at 1.
    view->setTransform(CGAffineTransformMakeRotation(3.14159265f / 2));
    UIView::commitAnimations();
    const auto t = view->presentationState(0.1).transform;
    // Half way the view is turned by pi/4 and keeps its size.
    EXPECT_NEAR(t.a * t.a + t.b * t.b, 1.0f, 1e-4);
    EXPECT_NEAR(t.a, std::cos(3.14159265f / 4), 1e-3);
}

}  // namespace
