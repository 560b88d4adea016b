#pragma once

// A view whose bounds origin is the content offset: panning by touch moves it within
// 0 .. contentSize - bounds.size. With a delegate that answers viewForZoomingInScrollView,
// zooming (a pinch, or setZoomScale) sets the zoom view's transform to a scale of zoomScale,
// keeps its frame's origin at (0, 0) and makes contentSize its frame's size, as the platform
// does; a turn the zoom view has (a photo turned with the device) is kept, only its scale
// changes. zoomScale stays within minimumZoomScale .. maximumZoomScale (both 1 by default, so a
// scroll view does not zoom until its limits are set). A pinch zooms about its point; the
// content under the point stays under it.
//
// A zoom of 200 x 100 content at 2: the zoom view's transform is scale(2, 2), its frame is
// (0, 0, 400, 200) and contentSize is 400 x 200. Turned a quarter (rotate(pi/2) scaled by 1),
// the same zoom gives rotate(pi/2) scaled by 2, the frame (0, 0, 200, 400) and contentSize
// 200 x 400.

#include <memory>

#include "platform/ui/UIView.h"

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    // The view that zooms; null (the default) means no zooming.
    virtual std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView* scrollView) {
        (void)scrollView;
        return nullptr;
    }
    virtual void scrollViewDidScroll(UIScrollView*) {}
    virtual void scrollViewDidEndZooming(UIScrollView*, UIView*, CGFloat) {}
};

class UIScrollView : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIScrollView> create();
    static std::shared_ptr<UIScrollView> create(CGRect frame);

    CGSize contentSize() const { return m_contentSize; }
    void setContentSize(CGSize size);
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset, bool animated = false);

    CGFloat minimumZoomScale() const { return m_minimumZoomScale; }
    void setMinimumZoomScale(CGFloat scale);
    CGFloat maximumZoomScale() const { return m_maximumZoomScale; }
    void setMaximumZoomScale(CGFloat scale);
    CGFloat zoomScale() const { return m_zoomScale; }
    // Clamped; inside an animation block the zoom is recorded (ZoomScale of the scroll view,
    // and the zoom view's transform and center) and animates with the block.
    void setZoomScale(CGFloat scale, bool animated = false);
    // Zooms about a point of the scroll view's bounds (pinches).
    void zoomAboutPoint(CGFloat scale, CGPoint point);
    bool isZooming() const { return m_zooming; }
    // After the zoom view's bounds or transform were changed from outside (turned): the
    // content becomes its frame again, its centre the content's centre, the offset within it.
    void zoomViewDidTurn();

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool bouncesZoom() const { return m_bouncesZoom; }
    void setBouncesZoom(bool bounces) { m_bouncesZoom = bounces; }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontal; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_showsHorizontal = shows; }
    bool showsVerticalScrollIndicator() const { return m_showsVertical; }
    void setShowsVerticalScrollIndicator(bool shows) { m_showsVertical = shows; }

    std::shared_ptr<UIScrollViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UIScrollViewDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    // What the delegate answers, or null.
    std::shared_ptr<UIView> zoomView();

    // Panning: a moving touch moves the content with the finger. Touches that subviews
    // pass on (a tap view handles only touch-down) pan as well.
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    UIScrollView();
    explicit UIScrollView(CGRect frame);
    // After the content offset has changed (panning, setContentOffset, zooming), before the
    // delegate hears of it: subclasses that lay out only what shows (the album grid) follow here.
    virtual void contentOffsetDidChange() {}

private:
    CGPoint clampedOffset(CGPoint offset) const;
    void applyZoom(CGFloat scale, CGPoint anchorInBounds);
    void fitContentTo(UIView& zoomView);

    CGSize m_contentSize;
    CGFloat m_minimumZoomScale = 1;
    CGFloat m_maximumZoomScale = 1;
    CGFloat m_zoomScale = 1;
    bool m_zooming = false;
    bool m_scrollEnabled = true;
    bool m_bouncesZoom = true;
    bool m_showsHorizontal = true;
    bool m_showsVertical = true;
    std::weak_ptr<UIScrollViewDelegate> m_delegate;
};
