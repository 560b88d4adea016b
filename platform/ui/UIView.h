#pragma once

// A rectangle of the view tree. Parents own their subviews; a subview's superview pointer
// does not own and is cleared when it is removed.
//
// Geometry, as the platform has it: center is in the superview's coordinates, bounds in the
// view's own; the transform turns the view about its center. frame is derived:
//   frame = the bounding box of bounds.size placed around center, with the transform applied.
// A 100 x 50 view at center (100, 100) has frame (50, 75, 100, 50); turned by pi/2 its frame
// is (75, 50, 50, 100) while bounds stays (0, 0, 100, 50). Setting frame sets center to its
// middle and bounds.size to its size (bounds.origin is kept); with a non-identity transform
// that leaves a frame different from the one set, as on the platform. Values that are not
// finite numbers are ignored.
//
// Animation blocks are static members (beginAnimations ... commitAnimations): the model value
// changes at once and every animatable change inside a block (center, bounds, frame as its
// center and bounds, transform, alpha) is recorded in platform::AnimationLog; a view answers
// its presentation state at a time from its running records.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Forward.h"
#include "platform/ui/UIResponder.h"

enum UIViewContentMode : int {
    UIViewContentModeScaleToFill = 0,
    UIViewContentModeScaleAspectFit = 1,
    UIViewContentModeScaleAspectFill = 2,
    UIViewContentModeRedraw = 3,
    UIViewContentModeCenter = 4,
    UIViewContentModeTop = 5,
    UIViewContentModeBottom = 6,
    UIViewContentModeLeft = 7,
    UIViewContentModeRight = 8,
    UIViewContentModeTopLeft = 9,
    UIViewContentModeTopRight = 10,
    UIViewContentModeBottomLeft = 11,
    UIViewContentModeBottomRight = 12,
};

class UIView : public UIResponder {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIView> create();
    // initWithFrame:
    static std::shared_ptr<UIView> create(CGRect frame);
    ~UIView() override;

    // Geometry (see the top of this file).
    CGRect frame() const;
    void setFrame(CGRect frame);
    CGRect bounds() const { return m_bounds; }
    void setBounds(CGRect bounds);
    CGPoint center() const { return m_center; }
    void setCenter(CGPoint center);
    CGAffineTransform transform() const { return m_transform; }
    void setTransform(CGAffineTransform transform);

    CGFloat alpha() const { return m_alpha; }
    void setAlpha(CGFloat alpha);  // clamped to 0..1
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);
    UIViewContentMode contentMode() const { return m_contentMode; }
    void setContentMode(UIViewContentMode mode);
    std::shared_ptr<UIColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::shared_ptr<UIColor> color);
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled);
    NSInteger tag() const { return m_tag; }
    void setTag(NSInteger tag) { m_tag = tag; }
    // The name layouts, scripts and tests know the view by ("exposeButton", "Email Photo").
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    // What a screen reader calls the view, where its class's own name for it says too little
    // (an icon-only button: "Take Photo"). Empty: the class's name for it.
    const std::string& accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(std::string label) { m_accessibilityLabel = std::move(label); }
    // What the desktop says of the view while the pointer rests on it (its key, what it does);
    // empty for none.
    const std::string& toolTip() const { return m_toolTip; }
    void setToolTip(std::string tip) { m_toolTip = std::move(tip); }

    // The tree.
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return m_subviews; }
    std::shared_ptr<UIView> superview() const { return m_superview.lock(); }
    // Adding a view that has another superview moves it; adding it to its own superview
    // brings it to the front. A view cannot be added into itself or its own subtree.
    void addSubview(const std::shared_ptr<UIView>& view);
    // insertSubview:atIndex:, index clamped to 0..count.
    void insertSubview(const std::shared_ptr<UIView>& view, NSInteger index);
    void insertSubviewAboveSubview(const std::shared_ptr<UIView>& view,
                                   const std::shared_ptr<UIView>& sibling);
    void insertSubviewBelowSubview(const std::shared_ptr<UIView>& view,
                                   const std::shared_ptr<UIView>& sibling);
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    void sendSubviewToBack(const std::shared_ptr<UIView>& view);
    // Also answered as the selector "removeFromSuperview" (delayed performs).
    void removeFromSuperview();
    bool isDescendantOfView(const UIView* view) const;
    // The window at the root of the tree, if any (a window answers itself).
    std::shared_ptr<UIWindow> window() const;
    // Whether the view is in a window that is not hidden.
    bool isInVisibleWindow() const;

    // Look-ups in the subtree, the view itself included, depth first, front-most last.
    std::shared_ptr<UIView> viewWithTag(NSInteger tag);
    std::shared_ptr<UIView> findDescendantNamed(std::string_view name);
    template <class T>
    std::shared_ptr<T> findDescendantOfTypeNamed(std::string_view name);

    // Hit-testing, in the view's bounds coordinates. hitTest skips hidden views, views that
    // do not take touches and views with alpha 0.01 or less; it tries subviews front to back
    // (through their transforms) and answers the deepest view that contains the point.
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event = nullptr);
    virtual bool pointInside(CGPoint point, UIEvent* event = nullptr) const;
    // Whether hit-testing may pick this view (controls answer false when disabled).
    virtual bool acceptsTouches() const;
    // Whether Tab's focus may rest on the view, where it shows and a click would reach it:
    // enabled controls, editable text, and views that act on a tap of their own (the roll's
    // photos). Told when the focus comes, a view brings itself into sight.
    virtual bool takesKeyboardFocus() const { return false; }
    virtual void didTakeKeyboardFocus() {}

    // convertPoint:toView: / fromView:; a null view means the window's coordinates.
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    CGRect convertRectToView(CGRect rect, const UIView* view) const;
    CGRect convertRectFromView(CGRect rect, const UIView* view) const;
    // The point in the superview's coordinates for a point of the bounds, and back.
    CGPoint pointToSuperview(CGPoint point) const;
    CGPoint pointFromSuperview(CGPoint point) const;

    void setNeedsLayout() { m_needsLayout = true; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}

    // Drawing. The renderer walks the tree; for each view it sets the context to the view's
    // bounds coordinates, its transform, clip and alpha, and asks the view to draw its own
    // content (not its subviews) at its presentation values. A plain view draws its
    // background colour; a subclass draws its look on top.
    virtual void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const;
    // Whether the view applies painter.alpha() to what it draws itself when it has no
    // subviews, so the renderer need not draw it into a group to fade it.
    virtual bool fadesItself() const { return false; }
    // How the view's state changes its whole look: the share of its alpha it shows (a
    // disabled control is dimmed) and whether it is darkened (a button held down).
    virtual double stateAlpha() const { return 1; }
    virtual bool drawsHighlighted() const { return false; }
    // Marks the view as showing something new, and its window with it: the host draws the
    // window again. Every property that changes what a view shows calls it, as do changes
    // of the tree; nothing else does.
    void setNeedsDisplay();
    // Marks only the view's own look as new, where it shows already (a picture replaced by
    // one of the same size): the host may then draw that part of the window alone.
    void setNeedsDisplayInPlace();
    bool needsDisplay() const { return m_needsDisplay; }
    // How the view itself (not its subviews) changed since it was last drawn: not at all,
    // only its look within changedArea(), or in a way that may show anywhere.
    enum class DisplayChange { None, InPlace, Anywhere };
    DisplayChange displayChange() const { return m_displayChange; }
    // Where a change in place shows, in the view's bounds coordinates (its bounds unless a
    // subclass knows better).
    virtual CGRect changedArea() const { return m_bounds; }
    // Whether what the view draws over changedArea() is opaque there, hiding every view below
    // (an opaque picture drawn whole): its change in place is then drawn without them.
    virtual bool hidesWhatIsUnderChangedArea() const { return false; }
    // Clears the marks of the subtree; the renderer calls it on the tree it has drawn.
    void clearNeedsDisplay();

    std::shared_ptr<UIResponder> nextResponder() const override;
    // The controller whose root view this is (set by UIViewController).
    std::shared_ptr<UIViewController> viewController() const { return m_viewController.lock(); }
    void setViewController(const std::shared_ptr<UIViewController>& controller) {
        m_viewController = controller;
    }

    // Presentation: the values on screen at a time of the RunLoop clock, interpolated from
    // the running animation records (ease in-out); the model values when nothing runs.
    platform::ViewPresentation presentationState(double time) const;
    platform::ViewPresentation presentationState() const;
    bool isAnimating(double time) const;

    // Animation blocks. Blocks nest: an inner block starts with the outer block's duration
    // and has its own duration and transition; every record starts at the outermost commit.
    // The default duration is 0.2 s. A later set of the same property of the same view in
    // the same block replaces the earlier record, from the value just before that later set.
    static void beginAnimations(std::string name = {}, void* context = nullptr);
    static void setAnimationDuration(double duration);
    // Records a transition of the container over the block's duration. The renderer's
    // snapshotter (platform::setTransitionSnapshotter) is asked for the container's look now,
    // before the block's changes.
    static void setAnimationTransition(UIViewAnimationTransition transition, UIView* forView,
                                       bool cache);
    static void commitAnimations();
    static bool isInAnimationBlock();

protected:
    UIView();
    explicit UIView(CGRect frame);

    // Hooks for subclasses, called after the tree has changed.
    virtual void didAddSubview(UIView*) {}
    virtual void willRemoveSubview(UIView*) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    // After the bounds' size changed (bars and buttons lay their parts out again).
    virtual void boundsDidChange() {}

    // Records an animatable change (inside a block) and keeps the running record the
    // presentation reads. Subclasses use it for animatable properties of their own.
    void recordChange(platform::AnimatedProperty property, platform::AnimatedValue from,
                      platform::AnimatedValue to);

private:
    friend class UIWindow;
    // A visible window that is not moving views itself: adding or removing a controller's
    // root view there sends the controller's appearance calls.
    static bool isAppearanceWindow(UIView* view);
    void insertSubviewAt(const std::shared_ptr<UIView>& view, std::size_t index);
    void detachFromSuperview();
    void notifyMovedToWindow();

    CGPoint m_center;
    CGRect m_bounds;
    CGAffineTransform m_transform;
    CGFloat m_alpha = 1;
    bool m_hidden = false;
    bool m_clipsToBounds = false;
    bool m_userInteractionEnabled = true;
    bool m_needsLayout = false;
    bool m_needsDisplay = true;
    DisplayChange m_displayChange = DisplayChange::Anywhere;
    UIViewContentMode m_contentMode = UIViewContentModeScaleToFill;
    std::shared_ptr<UIColor> m_backgroundColor;
    NSInteger m_tag = 0;
    std::string m_name;
    std::string m_toolTip;
    std::string m_accessibilityLabel;
    std::vector<std::shared_ptr<UIView>> m_subviews;
    std::weak_ptr<UIView> m_superview;
    std::weak_ptr<UIViewController> m_viewController;
    // The latest record of each property, for the presentation.
    std::vector<platform::AnimationRecord> m_running;
};

template <class T>
std::shared_ptr<T> UIView::findDescendantOfTypeNamed(std::string_view name) {
    if (auto self = std::dynamic_pointer_cast<T>(shared_from_this()); self && m_name == name)
        return self;
    for (auto& subview : m_subviews)
        if (auto found = subview->findDescendantOfTypeNamed<T>(name)) return found;
    return nullptr;
}
