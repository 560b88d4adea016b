/*
 * Exercises how a view's center, bounds, transform and frame depend on one another, then the
 * operations built on that geometry: point conversion, hit testing and edits of the view tree.
 * Each test builds its own small set of views with numbers that can be worked out by hand. The
 * conversion and hit tests first link views with addSubview, since both walk the tree from parent
 * to child.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UITestSupport.h"
#include "platform/ui/UIView.h"

namespace {

constexpr float kPi = 3.14159265f;

// A turn by a float pi leaves sines and cosines slightly off, so edges are compared within 1e-3
// instead of exactly.
void expectRect(CGRect r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.origin.x, x, 1e-3);
    EXPECT_NEAR(r.origin.y, y, 1e-3);
    EXPECT_NEAR(r.size.width, w, 1e-3);
    EXPECT_NEAR(r.size.height, h, 1e-3);
}

class ViewGeometryTest : public UITest {};

TEST_F(ViewGeometryTest, FrameIsDerivedFromCenterBoundsAndTransform) {
    auto view = UIView::create(CGRectMake(50, 75, 100, 50));
    EXPECT_EQ(view->center(), CGPointMake(100, 100));
    expectRect(view->bounds(), 0, 0, 100, 50);

    // A quarter turn about (100, 100) makes the 100 x 50 box cover 50 x 100, so its origin is (100
    // - 25, 100 - 50).
    view->setTransform(CGAffineTransformMakeRotation(kPi / 2));
    expectRect(view->frame(), 75, 50, 50, 100);
    expectRect(view->bounds(), 0, 0, 100, 50);
    EXPECT_EQ(view->center(), CGPointMake(100, 100));

    // The new transform replaces the rotation: 200 x 100 around (100, 100) starts at (0, 50).
    // Added to the turn it would cover 100 x 200.
    view->setTransform(CGAffineTransformMakeScale(2, 2));
    expectRect(view->frame(), 0, 50, 200, 100);

    // Bounds change the frame around the same center; the origin of bounds does not move it.
    view->setTransform(CGAffineTransformIdentity);
    view->setBounds(CGRectMake(10, 10, 20, 40));
    // 100 - 20 / 2 = 90 and 100 - 40 / 2 = 80.
    expectRect(view->frame(), 90, 80, 20, 40);
}

TEST_F(ViewGeometryTest, SettingTheFrameMovesCenterAndSizeAndKeepsBoundsOrigin) {
    auto view = UIView::create(CGRectMake(0, 0, 10, 10));
    // A bounds origin other than zero shows whether setFrame would reset it.
    view->setBounds(CGRectMake(5, 7, 10, 10));
    view->setFrame(CGRectMake(20, 30, 40, 60));
    EXPECT_EQ(view->center(), CGPointMake(40, 60));
    expectRect(view->bounds(), 5, 7, 40, 60);
    expectRect(view->frame(), 20, 30, 40, 60);
    // A negative size is read standardized.
    view->setFrame(CGRectMake(100, 100, -20, -10));
    // From x 100 a width of -20 spans 80..100; from y 100 a height of -10 spans 90..100.
    expectRect(view->frame(), 80, 90, 20, 10);
}

TEST_F(ViewGeometryTest, GeometryThatIsNotANumberIsIgnored) {
    auto view = UIView::create(CGRectMake(0, 0, 100, 100));
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // Most of these calls mix one bad component with good ones that differ from the current value,
    // so a setter that applied only the good part would show up in the frame below.
    view->setCenter(CGPointMake(nan, 10));
    view->setFrame(CGRectMake(0, 0, inf, 10));
    view->setBounds(CGRectMake(nan, 0, 10, 10));
    view->setTransform(CGAffineTransformMake(nan, 0, 0, 1, 0, 0));
    view->setAlpha(nan);
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 100, 100));
    EXPECT_EQ(view->alpha(), 1.0f);
    EXPECT_TRUE(CGAffineTransformIsIdentity(view->transform()));
}

TEST_F(ViewGeometryTest, ConvertsPointsThroughTransformsAndBoundsOrigins) {
    auto root = UIView::create(CGRectMake(0, 0, 320, 480));
    auto parent = UIView::create(CGRectMake(100, 100, 100, 100));
    auto child = UIView::create(CGRectMake(10, 10, 20, 20));
    root->addSubview(parent);
    parent->addSubview(child);

    // A null target asks for coordinates at the top of the tree: 100 from the parent plus 10 from
    // the child.
    CGPoint p = child->convertPointToView(CGPointMake(0, 0), nullptr);
    EXPECT_NEAR(p.x, 110, 1e-3);
    EXPECT_NEAR(p.y, 110, 1e-3);

    // Scrolling the parent's bounds moves its subviews the other way.
    parent->setBounds(CGRectMake(5, 0, 100, 100));
    p = child->convertPointToView(CGPointMake(0, 0), nullptr);
    // 100 + 10 - 5 = 105.
    EXPECT_NEAR(p.x, 105, 1e-3);

    // A half turn of the parent about its center (150, 150).
    parent->setBounds(CGRectMake(0, 0, 100, 100));
    parent->setTransform(CGAffineTransformMakeRotation(kPi));
    p = child->convertPointToView(CGPointMake(0, 0), nullptr);
    // The unturned point (110, 110) lies (-40, -40) from the center, so the half turn puts it at
    // (150 + 40, 150 + 40).
    EXPECT_NEAR(p.x, 190, 1e-3);
    EXPECT_NEAR(p.y, 190, 1e-3);
    CGPoint back = child->convertPointFromView(p, nullptr);
    EXPECT_NEAR(back.x, 0, 1e-3);
    EXPECT_NEAR(back.y, 0, 1e-3);

    // Converting to the parent stops inside its coordinates, so the parent's own half turn plays
    // no part.
    CGPoint between = child->convertPointToView(CGPointMake(0, 0), parent.get());
    EXPECT_NEAR(between.x, 10, 1e-3);
    EXPECT_NEAR(between.y, 10, 1e-3);
}

TEST_F(ViewGeometryTest, HitTestingFollowsARotatedView) {
    auto root = UIView::create(CGRectMake(0, 0, 320, 480));
    // A 200 x 20 bar at center (160, 240), turned upright: it covers x 150..170, y 140..340.
    auto bar = UIView::create(CGRectMake(60, 230, 200, 20));
    bar->setTransform(CGAffineTransformMakeRotation(kPi / 2));
    root->addSubview(bar);

    EXPECT_EQ(root->hitTest(CGPointMake(160, 150)), bar);
    EXPECT_EQ(root->hitTest(CGPointMake(160, 330)), bar);
    // Where the unturned bar would have been, the root answers.
    EXPECT_EQ(root->hitTest(CGPointMake(80, 240)), root);
    EXPECT_EQ(root->hitTest(CGPointMake(250, 240)), root);
}

TEST_F(ViewGeometryTest, HitTestingSkipsHiddenTransparentAndInertViews) {
    auto root = UIView::create(CGRectMake(0, 0, 100, 100));
    auto back = UIView::create(CGRectMake(0, 0, 100, 100));
    auto front = UIView::create(CGRectMake(0, 0, 100, 100));
    root->addSubview(back);
    // Added last, front lies above back and covers it completely.
    root->addSubview(front);
    const CGPoint p = CGPointMake(50, 50);
    EXPECT_EQ(root->hitTest(p), front);

    struct Case {
        const char* what;
        void (*apply)(UIView&);
    };
    const Case cases[] = {
        {"hidden", [](UIView& v) { v.setHidden(true); }},
        {"alpha 0.01", [](UIView& v) { v.setAlpha(0.01f); }},
        {"no interaction", [](UIView& v) { v.setUserInteractionEnabled(false); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one view, so each starts by undoing what the previous one set.
        front->setHidden(false);
        front->setAlpha(1);
        front->setUserInteractionEnabled(true);
        c.apply(*front);
        EXPECT_EQ(root->hitTest(p), back);
    }
}

TEST_F(ViewGeometryTest, TreeChangesKeepOneSuperviewAndRefuseCycles) {
    auto a = UIView::create();
    auto b = UIView::create();
    auto c = UIView::create();
    a->addSubview(b);
    b->addSubview(c);
    c->addSubview(a);  // would make a cycle
    EXPECT_EQ(a->superview(), nullptr);
    a->addSubview(c);  // moves c from b to a
    EXPECT_EQ(c->superview(), a);
    EXPECT_TRUE(b->subviews().empty());
    // Fatal on failure, because back() and front() on an empty list would be undefined.
    ASSERT_EQ(a->subviews().size(), 2u);
    a->bringSubviewToFront(b);
    EXPECT_EQ(a->subviews().back(), b);
    // b is already a subview; inserting it again moves it, here to index 0, the rearmost place.
    a->insertSubview(b, 0);
    EXPECT_EQ(a->subviews().front(), b);
    std::weak_ptr<UIView> weakC = c;
    c->removeFromSuperview();
    c.reset();
    // With the local pointer gone, expiry proves that the tree kept no owning reference to c.
    EXPECT_TRUE(weakC.expired());
}

}  // namespace
