/*
 * Implements the view tree: geometry, redraw marks, parent and child links, hit-testing,
 * coordinate conversion, layout and block-based animation. A view stores center, bounds and
 * transform, and frame is worked out from them. Setters store the final value at once; geometry
 * and alpha setters then pass through recordChange, which adds the old and new values to the
 * innermost open animation block. The outermost commitAnimations stamps the records and hands them
 * to their views and to the shared log, and presentationState lays the running ones over the
 * stored values. Block state is shared by all views.
 */
#include "platform/ui/UIView.h"

#include <algorithm>
#include <cmath>

#include "platform/core/RunLoop.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace platform {
std::shared_ptr<TransitionSnapshot> takeTransitionSnapshot(UIView& container);
}

using platform::AnimatedProperty;
using platform::AnimatedValue;
using platform::AnimationRecord;

namespace {

constexpr double kDefaultDuration = 0.2;

// One open beginAnimations level. Its records get their duration and transition only at commit, so
// a duration set after the changes still applies to them.
struct Block {
    double duration = kDefaultDuration;
    UIViewAnimationTransition transition = UIViewAnimationTransitionNone;
    std::weak_ptr<UIView> container;
    bool cache = false;
    std::shared_ptr<platform::TransitionSnapshot> snapshot;
    std::vector<AnimationRecord> records;
};

// open is a stack with the innermost block last. The committed lists gather the work of closed
// blocks until the stack is empty.
struct BlockState {
    std::vector<Block> open;
    // Closed inner blocks wait for the outermost commit.
    std::vector<AnimationRecord> committed;
    std::vector<platform::TransitionRecord> committedTransitions;
    std::uint64_t nextBlock = 1;
};

BlockState& blocks() {
    static BlockState state;
    return state;
}

// Transforms the box around its own middle, then moves it to center. Size 100 by 50 at center (60,
// 40) gives (10, 15, 100, 50); with a quarter turn the result is the bounding box (35, -10, 50,
// 100).
CGRect frameFor(CGPoint center, CGSize size, const CGAffineTransform& t) {
    const CGRect local = CGRectMake(-size.width / 2, -size.height / 2, size.width, size.height);
    return CGRectOffset(CGRectApplyAffineTransform(local, t), center.x, center.y);
}

bool sameValue(const AnimatedValue& a, const AnimatedValue& b) { return a == b; }

// Geometry that is not a number would poison hit-testing and drawing; the platform refuses
// it too.
bool finite(CGFloat v) { return std::isfinite(v); }
// isfinite turns down infinities as well as NaN, and one bad component rejects the whole value.
bool finite(CGPoint p) { return finite(p.x) && finite(p.y); }
bool finite(CGRect r) { return finite(r.origin) && finite(r.size.width) && finite(r.size.height); }
bool finite(const CGAffineTransform& t) {
    return finite(t.a) && finite(t.b) && finite(t.c) && finite(t.d) && finite(t.tx) && finite(t.ty);
}

}  // namespace

const ClassInfo& UIView::classInfo() {
    static const ClassInfo info = ClassBuilder<UIView, UIResponder>("UIView")
                                      .selector("removeFromSuperview", &UIView::removeFromSuperview)
                                      .selector("setNeedsLayout", &UIView::setNeedsLayout)
                                      .selector("layoutIfNeeded", &UIView::layoutIfNeeded)
                                      .creatable()
                                      .build();
    return info;
}

template <>
const platform::ClassRegistration<UIView> platform::ClassRegistration<UIView>::entry =
    platform::ClassRegistration<UIView>()
        .property("frame", &UIView::setFrame)
        .property("bounds", &UIView::setBounds)
        .property("center", &UIView::setCenter)
        .property("transform", &UIView::setTransform)
        .property("alpha", &UIView::setAlpha)
        .property("hidden", &UIView::setHidden)
        .property("clipsToBounds", &UIView::setClipsToBounds)
        .property("contentMode", &UIView::setContentMode)
        .property("backgroundColor", &UIView::setBackgroundColor)
        .property("userInteractionEnabled", &UIView::setUserInteractionEnabled)
        .property("tag", &UIView::setTag)
        .text("accessibilityLabel", &UIView::setAccessibilityLabel)
        .dump("toolTip",
              [](const UIView& v) {
                  return v.toolTip().empty() ? std::nullopt
                                             : std::optional<std::string>(v.toolTip());
              })
        .trait<platform::AccessibilityFacts>([](const UIView& v,
                                                platform::AccessibleDescription& d) {
            // A titled screen (a controller's root view) is a panel named by its title; an
            // untitled one only holds its views.
            if (auto controller = v.viewController(); controller && !controller->title().empty()) {
                d.role = platform::AccessibleRole::Panel;
                d.name = controller->title();
            }
        });

UIView::UIView() = default;

// Fills the fields directly, since recordChange and the size hook belong to a view that is already
// built. The middle is the same before and after standardizing: x 10 with width -4 has its middle
// at 8 either way.
UIView::UIView(CGRect frame) {
    m_center = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    frame = CGRectStandardize(frame);
    m_bounds = CGRectMake(0, 0, frame.size.width, frame.size.height);
}

// Subviews held by someone else outlive this view and become roots of their own trees.
UIView::~UIView() {
    for (auto& subview : m_subviews) subview->m_superview.reset();
}

std::shared_ptr<UIView> UIView::create() { return std::shared_ptr<UIView>(new UIView); }

std::shared_ptr<UIView> UIView::create(CGRect frame) {
    return std::shared_ptr<UIView>(new UIView(frame));
}

// Geometry

CGRect UIView::frame() const { return frameFor(m_center, m_bounds.size, m_transform); }

// Splits the frame into center and bounds size and keeps the bounds origin, so a scrolled view
// stays scrolled. Frame (10, 20, 100, 40) gives center (60, 40) and size 100 by 40. Inside an
// animation block this can leave two records, one for each property.
void UIView::setFrame(CGRect frame) {
    if (!finite(frame)) return;
    frame = CGRectStandardize(frame);
    setCenter(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
    setBounds(
        CGRectMake(m_bounds.origin.x, m_bounds.origin.y, frame.size.width, frame.size.height));
}

void UIView::setBounds(CGRect bounds) {
    if (!finite(bounds)) return;
    bounds = CGRectStandardize(bounds);
    if (bounds == m_bounds) return;
    const CGRect old = m_bounds;
    m_bounds = bounds;
    recordChange(AnimatedProperty::Bounds, old, bounds);
    // The new bounds are already stored, so the hook sees the new size. A change of origin alone
    // scrolls the content and needs a redraw but no layout.
    if (old.size != bounds.size) {
        boundsDidChange();
        setNeedsLayout();
    }
}

void UIView::setCenter(CGPoint center) {
    if (!finite(center) || center == m_center) return;
    const CGPoint old = m_center;
    m_center = center;
    recordChange(AnimatedProperty::Center, old, center);
}

void UIView::setTransform(CGAffineTransform transform) {
    if (!finite(transform) || transform == m_transform) return;
    const CGAffineTransform old = m_transform;
    m_transform = transform;
    recordChange(AnimatedProperty::Transform, old, transform);
}

void UIView::setAlpha(CGFloat alpha) {
    if (!finite(alpha)) return;
    // Clamped before the comparison, so setting 1.5 on an opaque view counts as no change and
    // records nothing.
    alpha = std::clamp<CGFloat>(alpha, 0, 1);
    if (alpha == m_alpha) return;
    const CGFloat old = m_alpha;
    m_alpha = alpha;
    recordChange(AnimatedProperty::Alpha, old, alpha);
}

// Not an animated property: inside a block the view still appears or vanishes at once, because
// presentationState copies the flag as it is.
void UIView::setHidden(bool hidden) {
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    setNeedsDisplay();
}

void UIView::setClipsToBounds(bool clips) {
    if (clips == m_clipsToBounds) return;
    m_clipsToBounds = clips;
    setNeedsDisplay();
}

void UIView::setContentMode(UIViewContentMode mode) {
    if (mode == m_contentMode) return;
    m_contentMode = mode;
    setNeedsDisplay();
}

void UIView::setBackgroundColor(std::shared_ptr<UIColor> color) {
    if (UIColor::same(color, m_backgroundColor)) return;
    m_backgroundColor = std::move(color);
    setNeedsDisplay();
}

// Drawing

void UIView::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    // Fills the presented bounds, which may be midway through an animation, and skips the fill for
    // a fully clear color.
    if (m_backgroundColor && m_backgroundColor->alpha() > 0)
        painter.fillRect(shown.bounds, platform::rgba(m_backgroundColor, {}));
}

// Every change of what a view shows passes here.
void UIView::setNeedsDisplay() {
    VERIFY_MAIN_THREAD("changing what a view shows");
    // Only this view gets the kind of change; its ancestors merely learn that something below them
    // needs drawing.
    m_displayChange = DisplayChange::Anywhere;
    m_needsDisplay = true;
    // Up to the root; a marked ancestor has its own ancestors marked already.
    for (auto v = m_superview.lock(); v && !v->m_needsDisplay; v = v->m_superview.lock())
        v->m_needsDisplay = true;
}

void UIView::setNeedsDisplayInPlace() {
    // Read first, because setNeedsDisplay overwrites it with Anywhere. An earlier Anywhere that
    // has not been cleared yet must survive, so only None or InPlace ends up as InPlace.
    const DisplayChange before = m_displayChange;
    setNeedsDisplay();
    if (before != DisplayChange::Anywhere) m_displayChange = DisplayChange::InPlace;
}

// Clears this view and its whole subtree but no ancestor, so the pass has to start at the root to
// leave the tree unmarked.
void UIView::clearNeedsDisplay() {
    m_needsDisplay = false;
    m_displayChange = DisplayChange::None;
    for (auto& subview : m_subviews) subview->clearNeedsDisplay();
}
void UIView::setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }

// The tree

bool UIView::isDescendantOfView(const UIView* view) const {
    // A view counts as its own descendant, and null has none.
    if (!view) return false;
    for (auto v = shared_from_this(); v;) {
        auto* current = static_cast<const UIView*>(v.get());
        if (current == view) return true;
        v = current->m_superview.lock();
    }
    return false;
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    // The end of the list is the front: hitTest asks the last subview first.
    insertSubviewAt(view, m_subviews.size());
}

void UIView::insertSubview(const std::shared_ptr<UIView>& view, NSInteger index) {
    if (!view) return;
    // A negative index means the back; one past the end is cut down in insertSubviewAt.
    insertSubviewAt(view, static_cast<std::size_t>(std::max<NSInteger>(index, 0)));
}

void UIView::insertSubviewAboveSubview(const std::shared_ptr<UIView>& view,
                                       const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    // If the sibling isn't a subview here, the view goes to the front.
    if (it == m_subviews.end()) return addSubview(view);
    std::size_t index = static_cast<std::size_t>(it - m_subviews.begin()) + 1;
    insertSubviewAt(view, index);
}

void UIView::insertSubviewBelowSubview(const std::shared_ptr<UIView>& view,
                                       const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    if (it == m_subviews.end()) return addSubview(view);
    insertSubviewAt(view, static_cast<std::size_t>(it - m_subviews.begin()));
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (it == m_subviews.end() || it + 1 == m_subviews.end()) return;
    // Rotating keeps the order of the others: bringing A forward turns A, B, C into B, C, A. A
    // view already in front returned above without a redraw.
    std::rotate(it, it + 1, m_subviews.end());
    setNeedsDisplay();
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (it == m_subviews.end() || it == m_subviews.begin()) return;
    // The mirror case: sending C back turns A, B, C into C, A, B.
    std::rotate(m_subviews.begin(), it, it + 1);
    setNeedsDisplay();
}

// Appearance messages are sent only when the superview is itself a shown window with no
// suppression in force. A controller's view placed deeper in the tree gets none from here.
bool UIView::isAppearanceWindow(UIView* view) {
    auto* window = dynamic_cast<UIWindow*>(view);
    return window && !window->isHidden() && window->m_appearanceSuppressed == 0;
}

void UIView::insertSubviewAt(const std::shared_ptr<UIView>& view, std::size_t index) {
    VERIFY_MAIN_THREAD("adding a subview");
    // Refuses the view itself and any of its ancestors. Either would close a loop in the tree, and
    // the upward walks would never end.
    if (view.get() == this || isDescendantOfView(view.get())) return;
    auto protector = view;
    auto oldSuperview = view->superview();
    if (oldSuperview.get() == this) {
        // A move among siblings: no appearance change.
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        std::size_t from = static_cast<std::size_t>(it - m_subviews.begin());
        m_subviews.erase(it);
        // The index counts positions before the erase. Moving A above B in A, B, C asks for 2;
        // with A gone that becomes 1, giving B, A, C.
        if (index > from) --index;
        index = std::min(index, m_subviews.size());
        m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
        setNeedsDisplay();
        return;
    }
    auto controller = view->viewController();
    // Both can hold at once, when the view moves straight from one shown window to another. They
    // are settled before the tree changes, so that each "will" message is matched by its "did"
    // message afterwards.
    const bool disappear = controller && oldSuperview && isAppearanceWindow(oldSuperview.get());
    const bool appear = controller && isAppearanceWindow(this);
    if (disappear) controller->sendViewWillDisappear(false);
    if (appear) controller->sendViewWillAppear(false);

    // Compared before detaching, while the old superview still leads to its window. A move within
    // one window sends no window notice, and a view that had no superview gets one.
    const bool windowChanges = !oldSuperview || oldSuperview->window() != window();
    if (oldSuperview) view->detachFromSuperview();
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    // The back link is set before the hooks run, so didMoveToSuperview and didMoveToWindow already
    // see the new tree.
    view->m_superview = std::static_pointer_cast<UIView>(shared_from_this());
    setNeedsDisplay();
    didAddSubview(view.get());
    view->didMoveToSuperview();
    if (windowChanges) view->notifyMovedToWindow();

    if (disappear) controller->sendViewDidDisappear(false);
    if (appear) controller->sendViewDidAppear(false);
}

// Only unlinks. didMoveToSuperview and the window notice are left to the callers, so a move
// between superviews reports once, from its new place.
void UIView::detachFromSuperview() {
    auto superview = m_superview.lock();
    if (!superview) return;
    // Told while the view is still in the list, so the superview can still find it there.
    superview->willRemoveSubview(this);
    superview->setNeedsDisplay();
    auto& list = superview->m_subviews;
    auto it = std::find_if(list.begin(), list.end(), [this](auto& v) { return v.get() == this; });
    // Must come before the erase: the list may hold the last owning pointer, and then this object
    // is gone once the entry is. Callers that go on using the view keep their own pointer.
    m_superview.reset();
    if (it != list.end()) list.erase(it);
}

void UIView::removeFromSuperview() {
    VERIFY_MAIN_THREAD("UIView::removeFromSuperview");
    auto superview = m_superview.lock();
    if (!superview) return;
    // The superview may be the only owner. This pointer keeps the view alive for the hooks that
    // run after it is detached.
    auto protector = std::static_pointer_cast<UIView>(shared_from_this());
    auto controller = viewController();
    const bool disappear = controller && isAppearanceWindow(superview.get());
    if (disappear) controller->sendViewWillDisappear(false);
    // Must be read before detaching, since window() climbs the superview links that are about to
    // be cut.
    const bool hadWindow = window() != nullptr;
    detachFromSuperview();
    didMoveToSuperview();
    if (hadWindow) notifyMovedToWindow();
    if (disappear) controller->sendViewDidDisappear(false);
}

void UIView::notifyMovedToWindow() {
    didMoveToWindow();
    // Goes over a copy, because a hook may add or remove subviews, which would invalidate the
    // iterators.
    auto subviews = m_subviews;
    for (auto& subview : subviews) subview->notifyMovedToWindow();
}

// The nearest window going up, starting with the view itself, so a window is its own window. Null
// for a tree that isn't in one.
std::shared_ptr<UIWindow> UIView::window() const {
    std::shared_ptr<const UIView> v = std::static_pointer_cast<const UIView>(shared_from_this());
    while (v) {
        if (dynamic_cast<const UIWindow*>(v.get()))
            return std::const_pointer_cast<UIWindow>(std::static_pointer_cast<const UIWindow>(v));
        v = v->m_superview.lock();
    }
    return nullptr;
}

bool UIView::isInVisibleWindow() const {
    auto w = window();
    return w && !w->isHidden();
}

// Depth first, starting with this view. When tags repeat, the first match from back to front wins,
// and a match inside one subview comes before its later siblings.
std::shared_ptr<UIView> UIView::viewWithTag(NSInteger tag) {
    if (m_tag == tag) return std::static_pointer_cast<UIView>(shared_from_this());
    for (auto& subview : m_subviews)
        if (auto found = subview->viewWithTag(tag)) return found;
    return nullptr;
}

std::shared_ptr<UIView> UIView::findDescendantNamed(std::string_view name) {
    return findDescendantOfTypeNamed<UIView>(name);
}

// Hit-testing and conversions

bool UIView::acceptsTouches() const { return m_userInteractionEnabled; }

bool UIView::pointInside(CGPoint point, UIEvent*) const {
    return CGRectContainsPoint(m_bounds, point);
}

std::shared_ptr<UIView> UIView::hitTest(CGPoint point, UIEvent* event) {
    // Uses the stored alpha, not the presented one: a view fading out to 0 stops taking touches as
    // soon as the change is made. Returning null here shuts out the whole subtree too.
    if (m_hidden || !acceptsTouches() || m_alpha <= 0.01f) return nullptr;
    // Tested before the subviews, so a part of a subview that sticks out of this view can't be hit
    // there, even if it is drawn.
    if (!pointInside(point, event)) return nullptr;
    auto subviews = m_subviews;
    // Front to back, with the point moved into each subview's own coordinates. If none claims it,
    // this view is the hit.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto hit = (*it)->hitTest((*it)->pointFromSuperview(point), event)) return hit;
    }
    return std::static_pointer_cast<UIView>(shared_from_this());
}

CGPoint UIView::pointToSuperview(CGPoint point) const {
    // Takes the offset from the middle of the bounds, transforms it and adds it to center. With
    // bounds (0, 100, 200, 100), center (100, 50) and no transform, point (10, 120) has offset
    // (-90, -30) and lands on (10, 20): the bounds origin acts as the scroll offset.
    const CGPoint local = CGPointMake(point.x - (m_bounds.origin.x + m_bounds.size.width / 2),
                                      point.y - (m_bounds.origin.y + m_bounds.size.height / 2));
    const CGPoint turned = CGPointApplyAffineTransform(local, m_transform);
    return CGPointMake(m_center.x + turned.x, m_center.y + turned.y);
}

// Undoes pointToSuperview step by step in reverse: subtract center, invert the transform, add the
// middle of the bounds. The two must change together.
CGPoint UIView::pointFromSuperview(CGPoint point) const {
    const CGPoint offset = CGPointMake(point.x - m_center.x, point.y - m_center.y);
    const CGPoint local = CGPointApplyAffineTransform(offset, CGAffineTransformInvert(m_transform));
    return CGPointMake(local.x + m_bounds.origin.x + m_bounds.size.width / 2,
                       local.y + m_bounds.origin.y + m_bounds.size.height / 2);
}

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
    // Up to the root's coordinates, then down to the view.
    for (const UIView* v = this;;) {
        // The root's own center and transform are never applied, so "root coordinates" means the
        // root's bounds coordinates. For a tree in a window these are window coordinates.
        auto superview = v->m_superview.lock();
        if (!superview) break;
        point = v->pointToSuperview(point);
        v = superview.get();
    }
    // The root serves as the meeting point, so the result makes sense only if both views share
    // one. A null view leaves the point in root coordinates.
    return view ? view->convertPointFromView(point, nullptr) : point;
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
    if (view) point = view->convertPointToView(point, nullptr);
    // The links lead upward but the conversion runs downward, so the path is collected first and
    // then walked backward. The root is skipped, as the point is already in its coordinates.
    std::vector<std::shared_ptr<const UIView>> chain;
    for (auto v = std::static_pointer_cast<const UIView>(shared_from_this()); v;
         v = v->m_superview.lock())
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!(*it)->m_superview.expired()) point = (*it)->pointFromSuperview(point);
    return point;
}

namespace {
// The bounding box of the rectangle's four corners, each mapped by convert.
template <class Convert>
CGRect boundingBoxOfMappedCorners(CGRect rect, Convert&& convert) {
    // All four are needed, since a rotation can make any corner the outermost one. A 100 by 50
    // rectangle under a quarter turn comes out as 50 by 100.
    const CGPoint corners[4] = {rect.origin, CGPointMake(CGRectGetMaxX(rect), rect.origin.y),
                                CGPointMake(rect.origin.x, CGRectGetMaxY(rect)),
                                CGPointMake(CGRectGetMaxX(rect), CGRectGetMaxY(rect))};
    CGFloat minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const CGPoint p = convert(corners[i]);
        // The first corner seeds all four limits. Starting from the zeros would stretch a box
        // lying wholly at positive coordinates back to the origin.
        if (i == 0 || p.x < minX) minX = p.x;
        if (i == 0 || p.y < minY) minY = p.y;
        if (i == 0 || p.x > maxX) maxX = p.x;
        if (i == 0 || p.y > maxY) maxY = p.y;
    }
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}
}  // namespace

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
    return boundingBoxOfMappedCorners(rect, [&](CGPoint p) { return convertPointToView(p, view); });
}

CGRect UIView::convertRectFromView(CGRect rect, const UIView* view) const {
    return boundingBoxOfMappedCorners(rect,
                                      [&](CGPoint p) { return convertPointFromView(p, view); });
}

void UIView::layoutIfNeeded() {
    if (m_needsLayout) {
        // Cleared before the call, so a request made during layoutSubviews isn't lost but waits
        // for the next pass.
        m_needsLayout = false;
        layoutSubviews();
    }
    // Copied after layoutSubviews, so subviews it has just added or resized are laid out in the
    // same pass.
    auto subviews = m_subviews;
    for (auto& subview : subviews) subview->layoutIfNeeded();
}

// A controller's root view passes events to the controller; other views pass them to their
// superview.
std::shared_ptr<UIResponder> UIView::nextResponder() const {
    if (auto controller = viewController()) return controller;
    return superview();
}

// Presentation

platform::ViewPresentation UIView::presentationState(double time) const {
    platform::ViewPresentation p;
    // Starts from the stored values, which are already the final ones. Each running record then
    // replaces the property it animates.
    p.center = m_center;
    p.bounds = m_bounds;
    p.transform = m_transform;
    p.alpha = m_alpha;
    p.hidden = m_hidden;
    for (auto& record : m_running) {
        // Finished records may stay in m_running until the same property changes again. Skipping
        // them lets the stored value show from the end time on.
        if (time >= record.end()) continue;
        auto value = record.valueAt(time);
        switch (record.property) {
            case AnimatedProperty::Center:
                p.center = std::get<CGPoint>(value);
                break;
            case AnimatedProperty::Bounds:
                p.bounds = std::get<CGRect>(value);
                break;
            case AnimatedProperty::Transform:
                p.transform = std::get<CGAffineTransform>(value);
                break;
            case AnimatedProperty::Alpha:
                p.alpha = std::get<CGFloat>(value);
                break;
            // A zoom scale has no field in the presentation, so its record changes nothing here.
            case AnimatedProperty::ZoomScale:
                break;
        }
    }
    return p;
}

platform::ViewPresentation UIView::presentationState() const {
    return presentationState(RunLoop::main().now());
}

// Looks at this view's own records, not its subviews'. The end time is excluded, as in
// presentationState.
bool UIView::isAnimating(double time) const {
    return std::any_of(m_running.begin(), m_running.end(),
                       [time](auto& r) { return time < r.end(); });
}

// Animation blocks

// Every change of geometry or alpha passes here.
void UIView::recordChange(AnimatedProperty property, AnimatedValue from, AnimatedValue to) {
    // Every caller has changed a value the view is drawn with.
    setNeedsDisplay();
    auto& state = blocks();
    if (state.open.empty()) {
        // A change outside a block shows at once.
        std::erase_if(m_running, [property](auto& r) { return r.property == property; });
        return;
    }
    // Null while the view has no shared owner, as during construction. The new value then stands
    // without an animation.
    auto self = std::static_pointer_cast<UIView>(weak_from_this().lock());
    if (!self) return;
    auto& block = state.open.back();
    for (auto& record : block.records) {
        // A second change in the same block replaces the first, start value included: alpha going
        // 1 to 0.5 and then 0.5 to 0 animates only from 0.5 to 0.
        if (record.property == property && record.view.lock() == self) {
            record.from = std::move(from);
            record.to = std::move(to);
            return;
        }
    }
    if (sameValue(from, to)) return;
    AnimationRecord record;
    record.view = self;
    record.property = property;
    record.from = std::move(from);
    record.to = std::move(to);
    block.records.push_back(std::move(record));
}

void UIView::beginAnimations(std::string, void*) {
    auto& state = blocks();
    Block block;
    // A nested block copies the duration the outer one has at this moment; changing the outer one
    // later doesn't reach it.
    if (!state.open.empty()) block.duration = state.open.back().duration;
    state.open.push_back(std::move(block));
}

void UIView::setAnimationDuration(double duration) {
    auto& state = blocks();
    if (state.open.empty()) return;
    // Applies to the innermost block alone. A negative duration becomes 0.
    state.open.back().duration = std::max(0.0, duration);
}

void UIView::setAnimationTransition(UIViewAnimationTransition transition, UIView* forView,
                                    bool cache) {
    auto& state = blocks();
    if (state.open.empty() || !forView) return;
    auto& block = state.open.back();
    block.transition = transition;
    block.container = std::static_pointer_cast<UIView>(forView->weak_from_this().lock());
    block.cache = cache;
    // Taken right here, so it shows the container before the changes that follow in the block. A
    // block has one transition: a later call replaces it, and None drops the snapshot.
    block.snapshot = transition == UIViewAnimationTransitionNone
                         ? nullptr
                         : platform::takeTransitionSnapshot(*forView);
}

void UIView::commitAnimations() {
    auto& state = blocks();
    if (state.open.empty()) return;
    Block block = std::move(state.open.back());
    state.open.pop_back();
    for (auto& record : block.records) {
        record.duration = block.duration;
        record.transition = block.transition;
        state.committed.push_back(std::move(record));
    }
    // A transition whose container is gone by now is dropped, while the block's property records
    // are kept.
    if (block.transition != UIViewAnimationTransitionNone && !block.container.expired()) {
        platform::TransitionRecord t;
        t.container = block.container;
        t.transition = block.transition;
        t.duration = block.duration;
        t.cache = block.cache;
        t.snapshot = std::move(block.snapshot);
        state.committedTransitions.push_back(std::move(t));
    }
    // An inner commit stops here and leaves its records waiting; only the outermost one starts
    // anything.
    if (!state.open.empty()) return;

    // One start time and one id for everything gathered, so nested blocks start together. With an
    // outer duration of 0.4 and an inner one of 0.2, the inner changes end halfway through.
    const double now = RunLoop::main().now();
    const std::uint64_t id = state.nextBlock++;
    auto records = std::move(state.committed);
    auto transitions = std::move(state.committedTransitions);
    // A moved-from vector is valid but its contents are unspecified, so both are emptied
    // explicitly for the next block.
    state.committed.clear();
    state.committedTransitions.clear();
    auto& log = platform::AnimationLog::shared();
    for (auto& record : records) {
        record.start = now;
        record.block = id;
        if (auto view = record.view.lock()) {
            // Keeps at most one running record per property on a view. The view gets a copy before
            // the record itself is moved into the log, which also receives records of views that
            // are gone.
            std::erase_if(view->m_running, [&](auto& r) { return r.property == record.property; });
            view->m_running.push_back(record);
        }
        log.add(std::move(record));
    }
    for (auto& t : transitions) {
        t.start = now;
        t.block = id;
        log.add(std::move(t));
    }
}

// True at any nesting depth, until the outermost block is committed.
bool UIView::isInAnimationBlock() { return !blocks().open.empty(); }
