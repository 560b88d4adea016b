/*
 * Checks the affine transform and rectangle functions against results that can be worked out by
 * hand. Transforms are mostly judged by where they send a point, within a small tolerance, because
 * sines and cosines of a float quarter turn are not exact. Rectangles that come from plain
 * arithmetic are compared for equality instead.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "platform/graphics/CGGeometry.h"

namespace {

constexpr CGFloat kQuarterTurn = std::numbers::pi_v<float> / 2;

void expectPointNear(CGPoint actual, CGPoint expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4) << "x";
    EXPECT_NEAR(actual.y, expected.y, 1e-4) << "y";
}

TEST(CGGeometry, RotationTurnsXTowardsY) {
    const auto t = CGAffineTransformRotate(CGAffineTransformIdentity, kQuarterTurn);
    expectPointNear(CGPointApplyAffineTransform({1, 0}, t), {0, 1});
    expectPointNear(CGPointApplyAffineTransform({0, 1}, t), {-1, 0});
}

TEST(CGGeometry, TheNewestOperationActsFirst) {
    // Translating a rotation moves the point before it is turned.
    const auto rotated = CGAffineTransformMakeRotation(kQuarterTurn);
    // The origin moves to (10, 0) and is then turned to (0, 10). Were the turn first, the result
    // would be (10, 0).
    expectPointNear(CGPointApplyAffineTransform({0, 0}, CGAffineTransformTranslate(rotated, 10, 0)),
                    {0, 10});
    // (1, 1) is scaled to (2, 3), then moved to (7, 3); moving first would give (12, 3).
    const auto scaled = CGAffineTransformScale(CGAffineTransformMakeTranslation(5, 0), 2, 3);
    expectPointNear(CGPointApplyAffineTransform({1, 1}, scaled), {7, 3});
}

TEST(CGGeometry, ConcatAppliesTheFirstTransformFirst) {
    const auto scale = CGAffineTransformMakeScale(2, 2);
    const auto move = CGAffineTransformMakeTranslation(5, 5);
    // Scale then move: (1, 1), (2, 2), (7, 7). Move then scale: (1, 1), (6, 6), (12, 12).
    expectPointNear(CGPointApplyAffineTransform({1, 1}, CGAffineTransformConcat(scale, move)),
                    {7, 7});
    expectPointNear(CGPointApplyAffineTransform({1, 1}, CGAffineTransformConcat(move, scale)),
                    {12, 12});
}

TEST(CGGeometry, InvertUndoesAndLeavesSingularTransforms) {
    const auto t = CGAffineTransformMake(2, 1, -1, 3, 4, -7);
    const auto back = CGAffineTransformConcat(t, CGAffineTransformInvert(t));
    expectPointNear(CGPointApplyAffineTransform({3, -2}, back), {3, -2});
    // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists and the input must come back
    // unchanged.
    const auto singular = CGAffineTransformMake(1, 2, 2, 4, 1, 1);
    EXPECT_EQ(CGAffineTransformInvert(singular), singular);
}

TEST(CGGeometry, IntegralWidensToWholePixels) {
    struct Case {
        CGRect in, out;
    };
    // Edges are rounded, not sizes: 10.5 + 20 = 30.5 goes up to 31 while the origin goes down to
    // 10, giving 21. A negative size is first turned into the same box with a positive one.
    const Case cases[] = {
        {{{10.5f, 10.5f}, {20, 20}}, {{10, 10}, {21, 21}}},
        {{{-0.5f, -0.5f}, {1, 1}}, {{-1, -1}, {2, 2}}},
        {{{3, 4}, {5, 6}}, {{3, 4}, {5, 6}}},
        {{{10, 10}, {-5, -5}}, {{5, 5}, {5, 5}}},
        {{{0.25f, 0}, {0.5f, 1}}, {{0, 0}, {1, 1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGRectIntegral(c.in), c.out) << c.in.origin.x << "," << c.in.origin.y << " "
                                               << c.in.size.width << "x" << c.in.size.height;
    }
}

TEST(CGGeometry, IntersectionOfDisjointRectsIsEmpty) {
    EXPECT_EQ(CGRectIntersection(CGRectMake(0, 0, 10, 10), CGRectMake(5, 5, 10, 10)),
              CGRectMake(5, 5, 5, 5));
    // These two touch along x = 10 but share no area.
    EXPECT_TRUE(
        CGRectIsEmpty(CGRectIntersection(CGRectMake(0, 0, 10, 10), CGRectMake(10, 0, 5, 5))));
}

TEST(CGGeometry, TransformedRectIsTheBoundingBox) {
    // A quarter turn sends (x, y) to (-y, x), so the corners span x from -2 to 0 and y from 0 to
    // 4.
    const auto r =
        CGRectApplyAffineTransform(CGRectMake(0, 0, 4, 2), CGAffineTransformMakeRotation(kQuarterTurn));
    EXPECT_NEAR(r.origin.x, -2, 1e-4);
    EXPECT_NEAR(r.origin.y, 0, 1e-4);
    EXPECT_NEAR(r.size.width, 2, 1e-4);
    EXPECT_NEAR(r.size.height, 4, 1e-4);
}

}  // namespace
