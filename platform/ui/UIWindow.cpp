/*
 * Roots a view tree and turns host input into calls on its views. A touch-down picks a view by hit
 * test and the later phases go to that same view; a pinch looks upwards from the hit view for a
 * scroll view that can zoom; keys and typed text go to the focused text field. The keyboard focus
 * is kept apart from that field and moves through the list that focusableViews collects, filters
 * with isFocusable and sorts. Several methods that run view code first take a shared pointer to
 * the window, so a shared pointer must already own it, as create arranges.
 */
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

const ClassInfo& UIWindow::classInfo() {
    static const ClassInfo info = ClassBuilder<UIWindow, UIView>("UIWindow")
                                      .selector("makeKeyAndVisible", &UIWindow::makeKeyAndVisible)
                                      .creatable()
                                      .build();
    return info;
}

template <>
const platform::ClassRegistration<UIWindow> platform::ClassRegistration<UIWindow>::entry =
    platform::ClassRegistration<UIWindow>()
        .trait<platform::AccessibilityFacts>([](const UIWindow& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::Frame;
            // Left empty so that AccessibleTree::add fills in the application's name, unless the
            // window has an accessibilityLabel, which is applied after this.
            d.name.clear();
            d.states.add(platform::AccessibleState::Active);
            d.states.add(platform::AccessibleState::Resizable);
            (void)v;
        });

UIWindow::UIWindow() : UIWindow(CGRectMake(0, 0, 320, 480)) {}

// Starting hidden makes the first setVisible(true) a real change; it returns early when nothing
// changes, and no appearance calls would go out.
UIWindow::UIWindow(CGRect frame) : UIView(frame) { setHidden(true); }

// No shared pointer to the window can be made any more during destruction, so the application is
// given the raw one.
UIWindow::~UIWindow() { UIApplication::sharedApplication()->removeWindow(this); }

std::shared_ptr<UIWindow> UIWindow::create() {
    auto window = std::shared_ptr<UIWindow>(new UIWindow);
    // Registering needs the finished shared pointer, which a constructor cannot get from
    // shared_from_this, so it is done here.
    UIApplication::sharedApplication()->addWindow(window);
    return window;
}

std::shared_ptr<UIWindow> UIWindow::create(CGRect frame) {
    auto window = std::shared_ptr<UIWindow>(new UIWindow(frame));
    UIApplication::sharedApplication()->addWindow(window);
    return window;
}

void UIWindow::setVisible(bool visible) {
    if (visible == !isHidden()) return;
    // Controllers' appearance code may let go of the last other owner of the window.
    auto protector = std::static_pointer_cast<UIWindow>(shared_from_this());
    // The controllers are gathered before any of them is called, because their code may change the
    // subviews during the walk. It also means that the same controllers get both the "will" and
    // the "did" call, on either side of setHidden.
    std::vector<std::shared_ptr<UIViewController>> controllers;
    for (auto& subview : subviews())
        if (auto c = subview->viewController()) controllers.push_back(c);
    for (auto& c : controllers)
        visible ? c->sendViewWillAppear(false) : c->sendViewWillDisappear(false);
    setHidden(!visible);
    for (auto& c : controllers)
        visible ? c->sendViewDidAppear(false) : c->sendViewDidDisappear(false);
}

void UIWindow::makeKeyAndVisible() {
    // Key first, so that the appearance calls sent by setVisible come after the application has
    // been told of its key window.
    makeKeyWindow();
    setVisible(true);
}

void UIWindow::makeKeyWindow() {
    UIApplication::sharedApplication()->setKeyWindow(
        std::static_pointer_cast<UIWindow>(shared_from_this()));
}

bool UIWindow::isKeyWindow() const {
    return UIApplication::sharedApplication()->keyWindow().get() == this;
}

std::shared_ptr<UIResponder> UIWindow::nextResponder() const { return nullptr; }

void UIWindow::didAddSubview(UIView* subview) {
    // A screen presented later still lies under the side view where the two meet.
    if (m_sideView && subview != m_sideView.get()) bringSubviewToFront(m_sideView);
}

void UIWindow::willRemoveSubview(UIView* subview) {
    // However the side view leaves the window, the member is cleared with it, so sideView does not
    // go on naming a view that is no longer a subview.
    if (subview == m_sideView.get()) m_sideView.reset();
}

void UIWindow::setSideView(std::shared_ptr<UIView> view) {
    if (m_sideView == view) return;
    if (m_sideView) m_sideView->removeFromSuperview();
    // Set before addSubview, so that didAddSubview recognises the side view and does not reorder
    // it on its own arrival.
    m_sideView = view;
    if (view) addSubview(view);
}

CGRect UIWindow::shownArea() const {
    const CGRect screen = bounds();
    if (!m_sideView || m_sideView->isHidden()) return screen;
    // With a side view 200 wide and 480 high at x = 320, a 320 x 480 window gives an area 520
    // wide.
    return CGRectUnion(screen, m_sideView->frame());
}

bool UIWindow::pointInside(CGPoint point, UIEvent* event) const {
    if (UIView::pointInside(point, event)) return true;
    // The side view lies outside the bounds, where the test above says no. Its frame is already in
    // the window's coordinates, as it is a direct subview.
    return m_sideView && !m_sideView->isHidden() && CGRectContainsPoint(m_sideView->frame(), point);
}

void UIWindow::resetTapCount() {
    m_hasLastDown = false;
    m_lastTapCount = 0;
}

bool UIWindow::handleTouch(UITouchPhase phase, CGPoint point, double timestamp) {
    // A view's touch handler may release the window while this method is still running.
    auto protector = std::static_pointer_cast<UIWindow>(shared_from_this());
    if (phase == UITouchPhaseBegan) {
        // The nested call clears m_touch before it tells the old view, so it goes one level deep
        // and the new touch starts from a clean state.
        if (m_touch) handleTouch(UITouchPhaseCancelled, m_touch->windowLocation(), timestamp);
        // A click goes where it goes; the keyboard's ring does not stay elsewhere.
        m_keyFocus.reset();
        // Each touch-down is compared with the one just before it, not with the first: downs on
        // one spot at 1.00, 1.30 and 1.60 s count 1, 2 and 3, and one at 2.00 s, 0.40 s later,
        // counts 1 again.
        unsigned count = 1;
        if (m_hasLastDown && timestamp - m_lastDownTime <= kTapInterval &&
            std::hypot(point.x - m_lastDownPoint.x, point.y - m_lastDownPoint.y) <= kTapDistance)
            count = m_lastTapCount + 1;
        // Recorded before the hit test, so a touch-down that hits no view still counts towards the
        // next one's tap count.
        m_hasLastDown = true;
        m_lastDownPoint = point;
        m_lastDownTime = timestamp;
        m_lastTapCount = count;

        auto view = hitTest(point);
        if (!view) return false;
        auto touch = UITouch::create(protector, point, timestamp, count);
        touch->setView(view);
        // Stored before touchesBegan, so that a handler which calls back into handleTouch finds
        // this touch down.
        m_touch = touch;
        m_touchView = view;
        auto event = UIEvent::create({touch}, timestamp);
        view->touchesBegan({touch}, event.get());
        return true;
    }
    if (!m_touch || phase == UITouchPhaseStationary) return false;
    // Local copies keep the touch and its view alive once the members are cleared below. Clearing
    // comes before delivery, so a handler that starts a new touch does not cancel this one as
    // well.
    auto touch = m_touch;
    auto view = m_touchView;
    touch->moveTo(point, timestamp);
    touch->setPhase(phase);
    if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) {
        m_touch.reset();
        m_touchView.reset();
    }
    auto event = UIEvent::create({touch}, timestamp);
    switch (phase) {
        case UITouchPhaseMoved:
            view->touchesMoved({touch}, event.get());
            break;
        case UITouchPhaseEnded:
            view->touchesEnded({touch}, event.get());
            break;
        case UITouchPhaseCancelled:
            view->touchesCancelled({touch}, event.get());
            break;
        default:
            break;
    }
    return true;
}

bool UIWindow::handlePinch(CGPoint point, CGFloat scale) {
    // Written as !(scale > 0) so that NaN is refused along with zero and negative scales.
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    auto protector = shared_from_this();
    // A scroll view without a zoom view, or with no range between its zoom scales, is passed over
    // so that one enclosing it can take the pinch.
    for (auto view = hitTest(point); view; view = view->superview()) {
        auto scroll = std::dynamic_pointer_cast<UIScrollView>(view);
        if (!scroll || !scroll->zoomView() ||
            scroll->maximumZoomScale() <= scroll->minimumZoomScale())
            continue;
        // The pinch multiplies the present scale: at 1.5, a pinch by 2 asks for 3.
        scroll->zoomAboutPoint(scroll->zoomScale() * scale,
                               scroll->convertPointFromView(point, nullptr));
        return true;
    }
    return false;
}

void UIWindow::setFocusedTextField(const std::shared_ptr<UITextField>& field) {
    auto current = m_focused.lock();
    if (current == field) return;
    // The new field is in place before the old one resigns, so anything the old one calls
    // meanwhile already sees the new focus.
    m_focused = field;
    if (current) current->resignFirstResponder();
}

bool UIWindow::handleKey(UIKey key) {
    // Holds the field for the whole call, since handling the key may remove it from the tree.
    auto field = m_focused.lock();
    if (!field) return false;
    switch (key) {
        case UIKey::Backspace:
            field->deleteBackward();
            break;
        case UIKey::Return:
            field->returnKey();
            break;
        case UIKey::Escape:
            field->resignFirstResponder();
            break;
        case UIKey::Tab:
            moveFocus(FocusDirection::Forward);
            break;
    }
    return true;
}

bool UIWindow::insertText(std::string_view text) {
    auto field = m_focused.lock();
    if (!field) return false;
    field->insertText(text);
    return true;
}

namespace {

// The part of a view's frame on the screen, in window coordinates.
bool isBeside(const UIWindow& window, const UIView& view) {
    const auto& side = window.sideView();
    return side && (&view == side.get() || view.isDescendantOfView(side.get()));
}

// What shows of the view: on the screen, or in the panel beside it.
CGRect shownFrame(const UIWindow& window, const UIView& view) {
    // A view on the screen spanning x 300 to 340 is cut to 300 to 320. Clipping by views in
    // between is not counted here; the hit test in isFocusable deals with that.
    return CGRectIntersection(
        view.convertRectToView(view.bounds(), nullptr),
        isBeside(window, view) ? window.sideView()->frame() : window.bounds());
}

bool takesTheKeyboard(const UIView& view) { return view.takesKeyboardFocus(); }

void collectCandidates(const std::shared_ptr<UIView>& view,
                       std::vector<std::shared_ptr<UIView>>& out) {
    // One hidden, transparent or disabled view rules out its whole subtree.
    if (view->isHidden() || view->alpha() <= 0.01f || !view->isUserInteractionEnabled()) return;
    if (takesTheKeyboard(*view)) {
        out.push_back(view);
        return;  // a control's own parts are not focused apart from it
    }
    for (const auto& subview : view->subviews()) collectCandidates(subview, out);
}

}  // namespace

bool UIWindow::isFocusable(const std::shared_ptr<UIView>& view) {
    if (!view || view->window().get() != this || !takesTheKeyboard(*view)) return false;
    // The ancestors are checked too, because callers may pass a view that did not come through
    // collectCandidates.
    for (auto* v = view.get(); v; v = v->superview().get())
        if (v->isHidden() || v->alpha() <= 0.01f || !v->isUserInteractionEnabled()) return false;
    const CGRect shown = shownFrame(*this, *view);
    if (CGRectIsEmpty(shown)) return false;
    layoutIfNeeded();
    // Probes the middle of the part that shows, x = 310 for a part from 300 to 320. A view in
    // front makes the hit land elsewhere; a hit on one of the view's own parts counts as the view.
    auto hit = hitTest(CGPointMake(CGRectGetMidX(shown), CGRectGetMidY(shown)));
    return hit && (hit == view || hit->isDescendantOfView(view.get()));
}

std::vector<std::shared_ptr<UIView>> UIWindow::focusableViews() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<UIView>> candidates;
    collectCandidates(std::static_pointer_cast<UIView>(shared_from_this()), candidates);
    std::vector<std::shared_ptr<UIView>> views;
    for (auto& view : candidates)
        if (isFocusable(view)) views.push_back(view);
    // Reading order, the screen's before the panel's beside it; views of one row (tops within
    // half a row of a line) left to right.
    std::vector<std::pair<CGRect, std::shared_ptr<UIView>>> placed;
    for (auto& view : views) placed.emplace_back(shownFrame(*this, *view), view);
    std::stable_sort(placed.begin(), placed.end(), [this](const auto& a, const auto& b) {
        const bool besideA = isBeside(*this, *a.second), besideB = isBeside(*this, *b.second);
        // The view on the screen goes first: this is true just when b is the one in the panel.
        if (besideA != besideB) return besideB;
        // Rows are fixed bands of 16 points: tops at 17 and 30 share band 1 and are ordered by x,
        // while 15 falls in band 0 and comes before both. Fixed bands keep the comparison
        // transitive, which the sort requires; a test for "less than 16 apart" would not.
        const CGFloat rowA = std::floor(a.first.origin.y / 16);
        const CGFloat rowB = std::floor(b.first.origin.y / 16);
        if (rowA != rowB) return rowA < rowB;
        return a.first.origin.x < b.first.origin.x;
    });
    views.clear();
    for (auto& [frame, view] : placed) views.push_back(view);
    return views;
}

std::shared_ptr<UIView> UIWindow::focusedView() {
    auto view = m_keyFocus.lock();
    // Focus is checked when asked for, so a view that was hidden or covered loses it at the next
    // call.
    if (view && !isFocusable(view)) {
        m_keyFocus.reset();
        return nullptr;
    }
    return view;
}

void UIWindow::setFocusedView(const std::shared_ptr<UIView>& view) {
    auto protector = shared_from_this();
    auto old = m_keyFocus.lock();
    // Set before the old view resigns and the new one takes over, so that their callbacks see the
    // new focus. Focusability is not checked here; moveFocus and AccessibleTree::focus do so
    // beforehand.
    m_keyFocus = view;
    if (old && old != view) {
        old->setNeedsDisplay();
        if (old->isFirstResponder()) old->resignFirstResponder();
    }
    if (!view) return;
    view->setNeedsDisplay();
    if (view->canBecomeFirstResponder() && !view->isFirstResponder()) view->becomeFirstResponder();
    view->didTakeKeyboardFocus();
}

void UIWindow::dropFocus() {
    // Only the ring goes: unlike setFocusedView(nullptr), this does not make the old view resign
    // as first responder.
    if (auto old = m_keyFocus.lock()) old->setNeedsDisplay();
    m_keyFocus.reset();
}

bool UIWindow::moveFocus(FocusDirection direction) {
    const auto views = focusableViews();
    if (views.empty()) {
        dropFocus();
        return false;
    }
    std::shared_ptr<UIView> from = focusedView();
    if (!from) from = focusedTextField();
    if (!from) from = UITextView::focusedTextView(*this);
    const auto at = std::find(views.begin(), views.end(), from);
    const std::size_t n = views.size();
    // Going back adds n - 1 rather than subtracting 1, which keeps the unsigned index from going
    // below zero: of 4 views, index 0 goes back to (0 + 3) % 4 = 3, and index 3 goes forward to 0.
    std::size_t next = 0;
    if (at == views.end())
        next = direction == FocusDirection::Forward ? 0 : n - 1;
    else
        next = (static_cast<std::size_t>(at - views.begin()) +
                (direction == FocusDirection::Forward ? 1 : n - 1)) %
               n;
    setFocusedView(views[next]);
    return true;
}

