/*
 * Keeps a stack of view controllers, shows the view of the last one under a navigation bar and
 * keeps the bar's items in step with the stack. Push and pop change the stack and the bar first,
 * then call transition(), which swaps the views, sends the appearance messages and tells the
 * delegate. Before the container view is loaded only the stack, the bar and the delegate are
 * served; loadView puts the top view in later. The bar's back control arrives at
 * navigationBarShouldPopItem and takes the same path as a pop from code.
 */
#include "platform/ui/UINavigationController.h"

#include <algorithm>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIWindow.h"

namespace {
constexpr double kSlideDuration = 0.3;
}

const ClassInfo& UINavigationController::classInfo() {
    static const ClassInfo info =
        ClassBuilder<UINavigationController, UIViewController>("UINavigationController")
            .outlet("delegate", &UINavigationController::setDelegate)
            .creatable()
            .build();
    return info;
}

template <>
const platform::ClassRegistration<UINavigationController>
    platform::ClassRegistration<UINavigationController>::entry =
        platform::ClassRegistration<UINavigationController>();

UINavigationController::UINavigationController() : m_navigationBar(UINavigationBar::create()) {}

std::shared_ptr<UINavigationController> UINavigationController::create() {
    auto nav = std::shared_ptr<UINavigationController>(new UINavigationController);
    // Needs the finished shared_ptr, so it cannot be done in the constructor. The bar keeps its
    // delegate weakly, so owner and bar form no cycle.
    nav->m_navigationBar->setDelegate(nav);
    return nav;
}

std::shared_ptr<UINavigationController> UINavigationController::create(
    std::shared_ptr<UIViewController> rootViewController) {
    auto nav = create();
    nav->pushViewController(std::move(rootViewController), false);
    return nav;
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    return m_stack.empty() ? nullptr : m_stack.back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    auto top = topViewController();
    if (top && top->modalViewController()) return top->modalViewController();
    return top;
}

std::shared_ptr<UIViewController> UINavigationController::visibleChildViewController() const {
    // Unlike visibleViewController, this stays with the top of the stack even when that controller
    // presents a modal one.
    return topViewController();
}

CGRect UINavigationController::contentFrame() const {
    // The view is asked for only when it is loaded, so working out a frame does not load it; until
    // then a 320 x 480 area is assumed.
    auto view = isViewLoaded() ? const_cast<UINavigationController*>(this)->view() : nullptr;
    const CGRect b = view ? view->bounds() : CGRectMake(0, 0, 320, 480);
    // Content runs beneath a translucent bar and fills the space of a hidden one. With an opaque
    // bar a 320 x 480 view leaves (0, 44, 320, 436).
    if (m_navigationBarHidden || m_navigationBar->isTranslucent()) return b;
    return CGRectMake(b.origin.x, b.origin.y + UINavigationBar::kHeight, b.size.width,
                      std::max<CGFloat>(b.size.height - UINavigationBar::kHeight, 0));
}

void UINavigationController::loadView() {
    auto view = UIView::create(CGRectMake(0, 0, 320, 480));
    m_navigationBar->setFrame(CGRectMake(0, 0, 320, UINavigationBar::kHeight));
    view->addSubview(m_navigationBar);
    // Subclasses made without create() still own their bar's back control.
    m_navigationBar->setDelegate(
        std::static_pointer_cast<UINavigationController>(shared_from_this()));
    // The view must be set before installTopView, which does nothing while no view is loaded.
    setView(view);
    installTopView();
}

void UINavigationController::installTopView() {
    auto top = topViewController();
    if (!top || !isViewLoaded()) return;
    auto container = view();
    auto topView = top->view();
    if (topView->superview() == container) return;
    topView->setFrame(contentFrame());
    // Inserted below the bar, so the bar stays in front where the two overlap.
    container->insertSubviewBelowSubview(topView, m_navigationBar);
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
    m_navigationBarHidden = hidden;
    m_navigationBar->setHidden(hidden);
    if (auto top = topViewController(); top && top->isViewLoaded() && isViewLoaded())
        top->view()->setFrame(contentFrame());
}

// Callers have already changed the stack, so contentFrame() and topViewController() speak of the
// new state here. Either controller may be null: the first push has no controller to leave.
void UINavigationController::transition(const std::shared_ptr<UIViewController>& from,
                                        const std::shared_ptr<UIViewController>& to, bool animated,
                                        bool push) {
    auto self = std::static_pointer_cast<UINavigationController>(shared_from_this());
    // A delegate that does not implement this interface gives null here and is not told.
    auto listener = std::dynamic_pointer_cast<UINavigationControllerDelegate>(delegate());
    if (to && listener) listener->navigationControllerWillShowViewController(self, to, animated);
    if (!isViewLoaded()) {
        if (to && listener) listener->navigationControllerDidShowViewController(self, to, animated);
        return;
    }
    auto container = view();
    auto window = container->window();
    // The appearance messages are sent by hand between this call and its end below. Keep the two
    // paired: a return in between would leave the suppression on.
    if (window) window->beginAppearanceSuppression();
    // Read once, so the "will" and "did" messages are sent or left out together even if a callback
    // changes what is on screen.
    const bool onScreen = isOnScreen();
    // The incoming view has its size before it hears that it will appear.
    if (to) to->view()->setFrame(contentFrame());
    if (onScreen && from) from->sendViewWillDisappear(animated);
    if (onScreen && to) to->sendViewWillAppear(animated);
    if (from && from->isViewLoaded() && from->view()->superview() == container)
        from->view()->removeFromSuperview();
    if (to) {
        auto toView = to->view();
        // Set again because viewWillAppear may have hidden or shown the bar, which changes the
        // content frame.
        toView->setFrame(contentFrame());
        container->insertSubviewBelowSubview(toView, m_navigationBar);
        if (animated) {
            // A push slides in from the right, a pop from the left.
            const CGPoint center = toView->center();
            const CGFloat dx = container->bounds().size.width;
            // The start position is set outside the animation block and the final one inside, so
            // only the way back is animated. In a container 320 wide, a centre of 160 starts at
            // 480 for a push and at -160 for a pop.
            toView->setCenter(CGPointMake(center.x + (push ? dx : -dx), center.y));
            UIView::beginAnimations();
            UIView::setAnimationDuration(kSlideDuration);
            toView->setCenter(center);
            UIView::commitAnimations();
        }
    }
    // These follow directly after the animation is committed; they do not wait for the slide to
    // end.
    if (onScreen && from) from->sendViewDidDisappear(animated);
    if (onScreen && to) to->sendViewDidAppear(animated);
    if (window) window->endAppearanceSuppression();
    if (to && listener) listener->navigationControllerDidShowViewController(self, to, animated);
}

void UINavigationController::pushViewController(std::shared_ptr<UIViewController> controller,
                                                bool animated) {
    // Null, the controller itself and a controller already on the stack are ignored without a
    // message.
    if (!controller || controller.get() == this ||
        std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end())
        return;
    auto protector = shared_from_this();
    // Must be read before the push below, after which the top is the new controller.
    auto from = topViewController();
    m_navigationBar->setDelegate(std::static_pointer_cast<UINavigationController>(protector));
    // Set before the view is loaded, so the controller can already reach its navigation controller
    // while it loads.
    controller->setNavigationController(
        std::static_pointer_cast<UINavigationController>(shared_from_this()));
    m_stack.push_back(controller);
    m_navigationBar->pushNavigationItem(controller->navigationItem(), animated);
    controller->view();
    transition(from, controller, animated, true);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    if (m_stack.size() < 2) return nullptr;
    auto protector = shared_from_this();
    auto popped = m_stack.back();
    m_stack.pop_back();
    // The bar may have lost its item already. It pops only while it has more items than there are
    // controllers left.
    if (m_navigationBar->items().size() > m_stack.size())
        m_navigationBar->popNavigationItemAnimated(animated);
    transition(popped, topViewController(), animated, false);
    // The popped controller still knew its navigation controller while it disappeared.
    popped->setNavigationController(nullptr);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>>
UINavigationController::popToRootViewControllerAnimated(bool animated) {
    std::vector<std::shared_ptr<UIViewController>> popped;
    if (m_stack.size() < 2) return popped;
    auto protector = shared_from_this();
    auto from = m_stack.back();
    // Copied before the stack is cut: from A, B, C the result is B, C. The transition then runs
    // from C to A, and B gets no appearance messages.
    popped.assign(m_stack.begin() + 1, m_stack.end());
    m_stack.resize(1);
    std::vector<std::shared_ptr<UINavigationItem>> items{m_stack.front()->navigationItem()};
    m_navigationBar->setItems(items, animated);
    transition(from, m_stack.front(), animated, false);
    // Cleared only after the transition, so the leaving controller can still use its navigation
    // controller in the callbacks.
    for (auto& c : popped) c->setNavigationController(nullptr);
    return popped;
}

// The answer is false in both cases. The root controller cannot be popped, and otherwise
// popViewControllerAnimated has already taken the item off the bar; true would make the bar remove
// one more.
bool UINavigationController::navigationBarShouldPopItem(UINavigationBar*, UINavigationItem*) {
    if (m_stack.size() < 2) return false;
    popViewControllerAnimated(true);
    return false;
}

// This override and the ones after it only pass the call on to the base class; the messages for a
// push or pop come from transition().
void UINavigationController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
}
void UINavigationController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
}
void UINavigationController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
}
void UINavigationController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
}
