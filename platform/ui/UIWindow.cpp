#include "platform/ui/UIWindow.h"

#include <cmath>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"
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
    platform::ClassRegistration<UIWindow>();

UIWindow::UIWindow() : UIWindow(CGRectMake(0, 0, 320, 480)) {}

UIWindow::UIWindow(CGRect frame) : UIView(frame) { setHidden(true); }

UIWindow::~UIWindow() { UIApplication::sharedApplication()->removeWindow(this); }

std::shared_ptr<UIWindow> UIWindow::create() {
    auto window = std::shared_ptr<UIWindow>(new UIWindow);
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
    auto protector = std::static_pointer_cast<UIWindow>(shared_from_this());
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
    if (subview == m_sideView.get()) m_sideView.reset();
}

void UIWindow::setSideView(std::shared_ptr<UIView> view) {
    if (m_sideView == view) return;
    if (m_sideView) m_sideView->removeFromSuperview();
    m_sideView = view;
    if (view) addSubview(view);
}

CGRect UIWindow::shownArea() const {
    const CGRect screen = bounds();
    if (!m_sideView || m_sideView->isHidden()) return screen;
    return CGRectUnion(screen, m_sideView->frame());
}

bool UIWindow::pointInside(CGPoint point, UIEvent* event) const {
    if (UIView::pointInside(point, event)) return true;
    return m_sideView && !m_sideView->isHidden() &&
           CGRectContainsPoint(m_sideView->frame(), point);
}

void UIWindow::resetTapCount() {
    m_hasLastDown = false;
    m_lastTapCount = 0;
}

bool UIWindow::handleTouch(UITouchPhase phase, CGPoint point, double timestamp) {
    auto protector = std::static_pointer_cast<UIWindow>(shared_from_this());
    if (phase == UITouchPhaseBegan) {
        if (m_touch) handleTouch(UITouchPhaseCancelled, m_touch->windowLocation(), timestamp);
        unsigned count = 1;
        if (m_hasLastDown && timestamp - m_lastDownTime <= kTapInterval &&
            std::hypot(point.x - m_lastDownPoint.x, point.y - m_lastDownPoint.y) <= kTapDistance)
            count = m_lastTapCount + 1;
        m_hasLastDown = true;
        m_lastDownPoint = point;
        m_lastDownTime = timestamp;
        m_lastTapCount = count;

        auto view = hitTest(point);
        if (!view) return false;
        auto touch = UITouch::create(protector, point, timestamp, count);
        touch->setView(view);
        m_touch = touch;
        m_touchView = view;
        auto event = UIEvent::create({touch}, timestamp);
        view->touchesBegan({touch}, event.get());
        return true;
    }
    if (!m_touch || phase == UITouchPhaseStationary) return false;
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
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    auto protector = shared_from_this();
    for (auto view = hitTest(point); view; view = view->superview()) {
        auto scroll = std::dynamic_pointer_cast<UIScrollView>(view);
        if (!scroll || !scroll->zoomView() ||
            scroll->maximumZoomScale() <= scroll->minimumZoomScale())
            continue;
        scroll->zoomAboutPoint(scroll->zoomScale() * scale,
                               scroll->convertPointFromView(point, nullptr));
        return true;
    }
    return false;
}

void UIWindow::setFocusedTextField(const std::shared_ptr<UITextField>& field) {
    auto current = m_focused.lock();
    if (current == field) return;
    m_focused = field;
    if (current) current->resignFirstResponder();
}

bool UIWindow::handleKey(UIKey key) {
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
        case UIKey::Tab: {
            // The next text field in tree order, wrapping around.
            std::vector<std::shared_ptr<UITextField>> fields;
            std::function<void(const std::shared_ptr<UIView>&)> collect =
                [&](const std::shared_ptr<UIView>& v) {
                    if (v->isHidden()) return;
                    if (auto f = std::dynamic_pointer_cast<UITextField>(v); f && f->isEnabled())
                        fields.push_back(f);
                    for (auto& s : v->subviews()) collect(s);
                };
            collect(std::static_pointer_cast<UIView>(shared_from_this()));
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i] == field) {
                    fields[(i + 1) % fields.size()]->becomeFirstResponder();
                    break;
                }
            }
            break;
        }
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

[[maybe_unused]] const bool kAccessible = platform::registerAccessibility<UIWindow>(
    [](const UIWindow& v, platform::AccessibleDescription& d) {
        d.role = platform::AccessibleRole::Frame;
        d.name.clear();
        d.states.add(platform::AccessibleState::Active);
        d.states.add(platform::AccessibleState::Resizable);
        (void)v;
    });

}  // namespace
