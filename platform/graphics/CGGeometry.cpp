/*
 * Rectangle and affine-transform arithmetic on plain values: functions take copies and return new
 * values, so there is no shared state and no order of calls to keep. Rectangle code that depends
 * on edges first makes negative sizes positive through CGRectStandardize, then compares or
 * combines those edges. Transforms are composed in CGAffineTransformConcat; the rotate, scale and
 * translate variants build a simple transform and place it in front of the given one.
 */
#include "platform/graphics/CGGeometry.h"

#include <algorithm>

// Moves the origin to the smaller corner while covering the same area: (10, 10, -4, 6) becomes (6,
// 10, 4, 6). The origin has to move before the sign flips, because the shift uses the negative
// size.
CGRect CGRectStandardize(CGRect r) {
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
CGFloat CGRectGetMaxX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width;
}
CGFloat CGRectGetMaxY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height;
}
CGFloat CGRectGetMidX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width / 2;
}
CGFloat CGRectGetMidY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height / 2;
}
CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }

// Tests for a size of exactly zero, so a negative size does not count as empty.
bool CGRectIsEmpty(CGRect r) { return r.size.width == 0 || r.size.height == 0; }

bool CGRectContainsPoint(CGRect r, CGPoint p) {
    r = CGRectStandardize(r);
    // Half-open: the smaller edges belong to the rectangle, the larger ones do not. (0, 0, 10, 10)
    // holds (0, 0) but not (10, 10), so a point on the edge shared by two neighbours is not
    // counted twice.
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

bool CGRectContainsRect(CGRect a, CGRect b) {
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    // Edges may coincide here, unlike in CGRectContainsPoint, so a rectangle contains itself.
    return b.origin.x >= a.origin.x && b.origin.y >= a.origin.y &&
           b.origin.x + b.size.width <= a.origin.x + a.size.width &&
           b.origin.y + b.size.height <= a.origin.y + a.size.height;
}

bool CGRectEqualToRect(CGRect a, CGRect b) { return CGRectStandardize(a) == CGRectStandardize(b); }

bool CGRectIntersectsRect(CGRect a, CGRect b) { return !CGRectIsEmpty(CGRectIntersection(a, b)); }

CGRect CGRectIntersection(CGRect a, CGRect b) {
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    const CGFloat x0 = std::max(a.origin.x, b.origin.x);
    const CGFloat y0 = std::max(a.origin.y, b.origin.y);
    const CGFloat x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const CGFloat y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    // Rectangles that merely touch have x1 == x0 or y1 == y0 and count as apart;
    // CGRectIntersectsRect relies on the zero size returned here.
    if (x1 <= x0 || y1 <= y0) return CGRectZero;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectUnion(CGRect a, CGRect b) {
    // An empty operand is left out, position included, so a union can be accumulated from
    // CGRectZero: with (5, 5, 2, 2) it gives (5, 5, 2, 2), not (0, 0, 7, 7).
    if (CGRectIsEmpty(a)) return CGRectStandardize(b);
    if (CGRectIsEmpty(b)) return CGRectStandardize(a);
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    const CGFloat x0 = std::min(a.origin.x, b.origin.x);
    const CGFloat y0 = std::min(a.origin.y, b.origin.y);
    const CGFloat x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const CGFloat y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectIntegral(CGRect r) {
    r = CGRectStandardize(r);
    // Rounds the edges rather than the size: (-0.5, 0, 1, 1) spans -0.5 to 0.5 and becomes (-1, 0,
    // 2, 1).
    const CGFloat x0 = std::floor(r.origin.x);
    const CGFloat y0 = std::floor(r.origin.y);
    const CGFloat x1 = std::ceil(r.origin.x + r.size.width);
    const CGFloat y1 = std::ceil(r.origin.y + r.size.height);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

// Negative dx or dy grows the rectangle.
CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Insetting (0, 0, 10, 10) by 6 would leave -2, which later code would read as a flipped
    // rectangle. An inset of exactly 5 keeps its position (5, 5) with zero size.
    if (r.size.width < 0 || r.size.height < 0) return CGRectZero;
    return r;
}

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx,
                                        CGFloat ty) {
    return {a, b, c, d, tx, ty};
}

// The angle is in radians. Float sine and cosine of a quarter turn are not exactly 1 and 0, so
// exact comparisons on the result can fail.
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
    const CGFloat s = std::sin(angle);
    const CGFloat c = std::cos(angle);
    return {c, s, -s, c, 0, 0};
}

CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
    return {1, 0, 0, 1, tx, ty};
}

// Order matters: scaling by 2 and then moving by 10 takes x = 1 to 12, while moving first takes it
// to 22, because t1's translation also passes through t2's matrix.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    return {t1.a * t2.a + t1.b * t2.c,          t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,          t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}

CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    const CGFloat det = t.a * t.d - t.b * t.c;
    // Exact test: a nearly singular transform is still inverted and gives very large entries.
    if (det == 0) return t;
    const CGFloat a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
    // The translation is undone through the inverted matrix. For scale 2 with tx 10 this gives
    // scale 0.5 with tx -5, taking 12 back to 1.
    return {a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}

bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// Leaves out the translation, and the result can be negative: a quarter turn takes (4, 2) to about
// (-2, 4).
CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    r = CGRectStandardize(r);
    // Four corners are needed because rotation can make different ones extreme. A unit square
    // turned by 45 degrees gets a box about 1.41 wide, so applying the inverse to that box does
    // not restore the square.
    const CGPoint p[4] = {
        CGPointApplyAffineTransform(r.origin, t),
        CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y}, t),
        CGPointApplyAffineTransform({r.origin.x, r.origin.y + r.size.height}, t),
        CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y + r.size.height}, t)};
    CGFloat x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
