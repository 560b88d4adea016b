/*
 * Scrolls and zooms content by moving the bounds origin, which serves as the content offset.
 * Panning and zooming limit their target with clampedOffset, while setContentOffset takes any
 * finite offset as given. A zoom asks the delegate for its view, rescales that view's transform,
 * takes the content size from its frame and then picks the offset that keeps the anchor in place.
 * The subclass hook contentOffsetDidChange runs once the bounds are set; after it, panning and
 * setContentOffset also tell the delegate.
 */
#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

const ClassInfo& UIScrollView::classInfo() {
    static const ClassInfo info = ClassBuilder<UIScrollView, UIView>("UIScrollView")
                                      .outlet("delegate", &UIScrollView::setDelegate)
                                      .creatable()
                                      .build();
    return info;
}

template <>
const platform::ClassRegistration<UIScrollView> platform::ClassRegistration<UIScrollView>::entry =
    platform::ClassRegistration<UIScrollView>()
        .property("contentSize", &UIScrollView::setContentSize)
        .property("contentOffset", &UIScrollView::setContentOffset)
        .property("minimumZoomScale", &UIScrollView::setMinimumZoomScale)
        .property("maximumZoomScale", &UIScrollView::setMaximumZoomScale)
        .property("zoomScale", &UIScrollView::setZoomScale)
        .property("scrollEnabled", &UIScrollView::setScrollEnabled)
        .property("bouncesZoom", &UIScrollView::setBouncesZoom)
        .property("showsHorizontalScrollIndicator",
                  &UIScrollView::setShowsHorizontalScrollIndicator)
        .property("showsVerticalScrollIndicator", &UIScrollView::setShowsVerticalScrollIndicator)
        .trait<platform::AccessibilityFacts>([](const UIScrollView& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::ScrollPane;
            (void)v;
        });

// Subviews keep their frames while the bounds origin moves, so without clipping the content
// scrolled out of view would still be drawn outside the scroll view.
UIScrollView::UIScrollView() { setClipsToBounds(true); }
UIScrollView::UIScrollView(CGRect frame) : UIView(frame) { setClipsToBounds(true); }

std::shared_ptr<UIScrollView> UIScrollView::create() {
    return std::shared_ptr<UIScrollView>(new UIScrollView);
}

std::shared_ptr<UIScrollView> UIScrollView::create(CGRect frame) {
    return std::shared_ptr<UIScrollView>(new UIScrollView(frame));
}

void UIScrollView::setContentSize(CGSize size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    m_contentSize = CGSizeMake(std::max<CGFloat>(size.width, 0), std::max<CGFloat>(size.height, 0));
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    // An animated call inside an open animation block joins that block instead of starting its own
    // of 0.3 seconds.
    const bool block = animated && !isInAnimationBlock();
    if (block) {
        beginAnimations();
        setAnimationDuration(0.3);
    }
    CGRect b = bounds();
    b.origin = offset;
    setBounds(b);
    if (block) commitAnimations();
    contentOffsetDidChange();
    if (auto d = delegate()) d->scrollViewDidScroll(this);
}

// Content 400 wide in bounds 320 wide allows x from 0 to 80. Content smaller than the bounds gives
// a limit of 0, so it stays at the origin, and std::clamp never gets an upper limit below its
// lower one.
CGPoint UIScrollView::clampedOffset(CGPoint offset) const {
    const CGSize size = bounds().size;
    const CGFloat maxX = std::max<CGFloat>(m_contentSize.width - size.width, 0);
    const CGFloat maxY = std::max<CGFloat>(m_contentSize.height - size.height, 0);
    return CGPointMake(std::clamp<CGFloat>(offset.x, 0, maxX),
                       std::clamp<CGFloat>(offset.y, 0, maxY));
}

void UIScrollView::setMinimumZoomScale(CGFloat scale) {
    if (std::isfinite(scale) && scale > 0) m_minimumZoomScale = scale;
}

void UIScrollView::setMaximumZoomScale(CGFloat scale) {
    if (std::isfinite(scale) && scale > 0) m_maximumZoomScale = scale;
}

std::shared_ptr<UIView> UIScrollView::zoomView() {
    auto d = delegate();
    return d ? d->viewForZoomingInScrollView(this) : nullptr;
}

void UIScrollView::setZoomScale(CGFloat scale, bool animated) {
    if (!std::isfinite(scale)) return;
    const bool block = animated && !isInAnimationBlock();
    if (block) {
        beginAnimations();
        setAnimationDuration(0.3);
    }
    const CGRect b = bounds();
    // The anchor is in bounds coordinates, which include the offset, so this is the content point
    // in the middle of what shows.
    applyZoom(scale, CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
    if (block) commitAnimations();
}

void UIScrollView::zoomAboutPoint(CGFloat scale, CGPoint point) {
    if (!std::isfinite(scale) || !std::isfinite(point.x) || !std::isfinite(point.y)) return;
    // Set only while applyZoom runs: contentOffsetDidChange sees isZooming() true, but the
    // delegate call below sees it false. That call is made even if the limits left the scale
    // unchanged, and its view is null when the delegate names none.
    m_zooming = true;
    applyZoom(scale, point);
    m_zooming = false;
    if (auto d = delegate()) d->scrollViewDidEndZooming(this, zoomView().get(), m_zoomScale);
}

namespace {

// The zoom view's turn without its scale: a photo turned with the device stays turned at every
// zoom. rotate(pi/2) scaled by 2 gives rotate(pi/2).
CGAffineTransform turnOf(const CGAffineTransform& t) {
    // The lengths of (a, b) and (c, d) are the scale factors of the two axes; dividing by them
    // leaves the turn. A zero or non-finite length has no turn to recover and gives the identity,
    // which also avoids dividing by zero.
    const CGFloat x = std::hypot(t.a, t.b);
    const CGFloat y = std::hypot(t.c, t.d);
    if (!(x > 0) || !(y > 0) || !std::isfinite(x) || !std::isfinite(y))
        return CGAffineTransformIdentity;
    return CGAffineTransformMake(t.a / x, t.b / x, t.c / y, t.d / y, 0, 0);
}

}  // namespace

void UIScrollView::applyZoom(CGFloat requested, CGPoint anchor) {
    // std::clamp needs ordered limits, so the maximum wins when the minimum lies above it: a
    // minimum of 3 with a maximum of 2 gives a scale of 2.
    const CGFloat lo = std::min(m_minimumZoomScale, m_maximumZoomScale);
    const CGFloat scale = std::clamp(requested, lo, m_maximumZoomScale);
    auto view = zoomView();
    if (!view) return;
    if (scale == m_zoomScale) return;
    auto protector = view;
    const CGFloat old = m_zoomScale;
    const CGPoint offset = contentOffset();
    // The content point under the anchor stays under it.
    const CGPoint onScreen = CGPointMake(anchor.x - offset.x, anchor.y - offset.y);
    // Zooming from 1 to 2 about (100, 50) at offset (0, 0): the point is unscaled (100, 50) and
    // moves to (200, 100), so the new offset is (100, 50) and it still shows at (100, 50).
    const CGPoint unscaled = CGPointMake(anchor.x / old, anchor.y / old);

    m_zoomScale = scale;
    recordChange(platform::AnimatedProperty::ZoomScale, old, scale);
    // The scale goes on the bare turn, since scaling the current transform would multiply with the
    // old zoom: going from 2 to 3 would give 6.
    view->setTransform(CGAffineTransformScale(turnOf(view->transform()), scale, scale));
    // Must come before clampedOffset, which reads the new content size. Near an edge the clamp
    // wins over keeping the anchor in place.
    fitContentTo(*view);
    CGRect b = bounds();
    b.origin = clampedOffset(
        CGPointMake(unscaled.x * scale - onScreen.x, unscaled.y * scale - onScreen.y));
    setBounds(b);
    contentOffsetDidChange();
}

void UIScrollView::fitContentTo(UIView& view) {
    // The frame already includes the transform, so its size is that of the scaled and turned view.
    // It has to be read after the transform is set.
    const CGSize size = view.frame().size;
    view.setCenter(CGPointMake(size.width / 2, size.height / 2));
    m_contentSize = size;
}

void UIScrollView::zoomViewDidTurn() {
    auto view = zoomView();
    if (!view) return;
    fitContentTo(*view);
    const CGPoint offset = clampedOffset(contentOffset());
    if (offset == contentOffset()) return;
    CGRect b = bounds();
    b.origin = offset;
    setBounds(b);
    contentOffsetDidChange();
}

// The empty body ends the chain here; the default of UIResponder would pass the touches on to the
// next responder.
void UIScrollView::touchesBegan(const UITouchSet&, UIEvent*) {}

void UIScrollView::touchesMoved(const UITouchSet& touches, UIEvent*) {
    auto touch = anyObject(touches);
    if (!touch || !m_scrollEnabled) return;
    // In the superview's terms the content moves with the finger.
    const CGPoint now = touch->locationInView(nullptr);
    // Measured outside this view, because its own coordinates shift with the offset that the pan
    // is changing.
    const CGPoint before = touch->previousLocationInView(nullptr);
    auto superview = this->superview();
    const CGPoint a = superview ? superview->convertPointFromView(before, nullptr) : before;
    const CGPoint b = superview ? superview->convertPointFromView(now, nullptr) : now;
    // The offset moves against the finger: from x 10, a finger going 30 to the left gives 40, as
    // far as the content allows.
    const CGPoint offset = contentOffset();
    const CGPoint target =
        clampedOffset(CGPointMake(offset.x - (b.x - a.x), offset.y - (b.y - a.y)));
    // A pan held at the edge changes nothing, so neither the subclass hook nor the delegate is
    // called.
    if (target == offset) return;
    CGRect r = bounds();
    r.origin = target;
    setBounds(r);
    contentOffsetDidChange();
    if (auto d = delegate()) d->scrollViewDidScroll(this);
}

void UIScrollView::touchesEnded(const UITouchSet&, UIEvent*) {}
void UIScrollView::touchesCancelled(const UITouchSet&, UIEvent*) {}
