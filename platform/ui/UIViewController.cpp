/*
 * Loads a controller's view on first use, passes appearance calls to it and its visible child, and
 * slides one controller's view over another's. Presenting records where the hosting view sat and
 * whether it was on screen; dismissing reads those records to put it back, then clears them. Both
 * keep the window's automatic appearance calls out and send their own in a fixed order through the
 * send functions. The view tree's model values and the callbacks are finished when the call
 * returns, while RunLoop timers take covered or dismissed views out later. Presenting and
 * dismissing therefore each cancel the timer the other may have left pending.
 */
#include "platform/ui/UIViewController.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/layout/Layout.h"

namespace {
// Seconds, used for both the slides and the timers that remove views, so that a removal falls due
// when its slide ends.
constexpr double kModalDuration = 0.3;

// Keeps a window's automatic appearance calls out while a controller moves views itself.
class SuppressAppearance {
public:
    // Holding the window by shared_ptr keeps it alive until the matching end call. A null window
    // makes the guard do nothing, so callers need not test for one.
    explicit SuppressAppearance(std::shared_ptr<UIWindow> window) : m_window(std::move(window)) {
        if (m_window) m_window->beginAppearanceSuppression();
    }
    ~SuppressAppearance() {
        if (m_window) m_window->endAppearanceSuppression();
    }
    // A copy would end the suppression twice for one begin.
    SuppressAppearance(const SuppressAppearance&) = delete;
    SuppressAppearance& operator=(const SuppressAppearance&) = delete;

private:
    std::shared_ptr<UIWindow> m_window;
};
}  // namespace

// The "view" outlet goes through setView, so a view connected by a layout learns its controller
// just as one set in code does.
const ClassInfo& UIViewController::classInfo() {
    static const ClassInfo info =
        ClassBuilder<UIViewController, UIResponder>("UIViewController")
            .outlet("view", &UIViewController::setView)
            .selector("dismissModalViewControllerAnimated:",
                      &UIViewController::dismissModalViewControllerAnimated)
            .creatable()
            .build();
    return info;
}

template <>
const platform::ClassRegistration<UIViewController>
    platform::ClassRegistration<UIViewController>::entry =
        platform::ClassRegistration<UIViewController>()
            .text("title", &UIViewController::setTitle)
            .property("layoutName", &UIViewController::setLayoutName);

std::shared_ptr<UIViewController> UIViewController::create() {
    return std::shared_ptr<UIViewController>(new UIViewController);
}

std::shared_ptr<UIViewController> UIViewController::create(std::string layoutName) {
    return std::shared_ptr<UIViewController>(new UIViewController(std::move(layoutName)));
}

UIViewController::~UIViewController() = default;

std::shared_ptr<UIView> UIViewController::view() {
    // m_loading lets loadView call view() without starting a second load, and m_didLoad is set
    // before viewDidLoad for the same reason. A view given through setView beforehand skips
    // loadView but still gets viewDidLoad.
    if (!m_didLoad && !m_loading) {
        auto protector = shared_from_this();
        if (!m_view) {
            m_loading = true;
            loadView();
            m_loading = false;
            if (!m_view) setView(UIView::create(CGRectMake(0, 0, 320, 480)));
        }
        m_didLoad = true;
        viewDidLoad();
    }
    return m_view;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
    if (view == m_view) return;
    // The old view's link is cleared only while it still names this controller; a view that
    // another controller has since taken keeps its new owner.
    if (m_view && m_view->viewController().get() == this) m_view->setViewController(nullptr);
    m_view = std::move(view);
    if (m_view)
        m_view->setViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
}

void UIViewController::loadView() {
    const std::string name = m_layoutName.empty() ? className() : m_layoutName;
    // Returning with no view is allowed here, as is a failed load below: view() then makes the
    // plain one.
    if (!platform::Layout::exists(name)) return;
    auto layout = platform::Layout::load(name, shared_from_this());
    if (layout.isError()) std::fprintf(stderr, "snapora: %s\n", layout.error().message().c_str());
}

bool UIViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationPortrait;
}

void UIViewController::setTitle(std::string title) {
    m_title = std::move(title);
    // An item not made yet needs no update, since navigationItem() starts it with the current
    // title.
    if (m_navigationItem) m_navigationItem->setTitle(m_title);
}

std::shared_ptr<UINavigationItem> UIViewController::navigationItem() {
    if (!m_navigationItem) m_navigationItem = UINavigationItem::create(m_title);
    return m_navigationItem;
}

std::shared_ptr<UIViewController> UIViewController::parentViewController() const {
    if (auto presenter = m_presenter.lock()) return presenter;
    return m_navigationController.lock();
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    return m_navigationController.lock();
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
    // Reads m_view rather than view(), so walking the responder chain does not load a screen.
    return m_view ? m_view->superview() : nullptr;
}

// Appearance

void UIViewController::sendViewWillAppear(bool animated) {
    // A controller already appearing or appeared ignores a repeated call. The state changes before
    // the callback, so isOnScreen() is already true inside it, and the protector keeps the
    // controller alive if the callback drops its last owner.
    if (isOnScreen()) return;
    auto protector = shared_from_this();
    m_appearance = Appearance::Appearing;
    viewWillAppear(animated);
    if (auto child = visibleChildViewController()) child->sendViewWillAppear(animated);
}

void UIViewController::sendViewDidAppear(bool animated) {
    // A "did" call counts only after its own "will". After will appear, will disappear, a late did
    // appear finds Disappearing and is dropped.
    if (m_appearance != Appearance::Appearing) return;
    auto protector = shared_from_this();
    m_appearance = Appearance::Appeared;
    viewDidAppear(animated);
    if (auto child = visibleChildViewController()) child->sendViewDidAppear(animated);
}

void UIViewController::sendViewWillDisappear(bool animated) {
    if (!isOnScreen()) return;
    auto protector = shared_from_this();
    m_appearance = Appearance::Disappearing;
    viewWillDisappear(animated);
    if (auto child = visibleChildViewController()) child->sendViewWillDisappear(animated);
}

void UIViewController::sendViewDidDisappear(bool animated) {
    if (m_appearance != Appearance::Disappearing) return;
    auto protector = shared_from_this();
    m_appearance = Appearance::Disappeared;
    viewDidDisappear(animated);
    if (auto child = visibleChildViewController()) child->sendViewDidDisappear(animated);
}

// Modal presentation

std::shared_ptr<UIViewController> UIViewController::hostingController() {
    // Climbs to the outermost navigation controller: a screen in one that is itself inside another
    // answers the outer one, whose view is the one to take off the window.
    auto c = std::static_pointer_cast<UIViewController>(shared_from_this());
    while (auto nav = c->m_navigationController.lock()) c = nav;
    return c;
}

void UIViewController::presentModalViewController(std::shared_ptr<UIViewController> controller,
                                                  bool animated) {
    // Null, the controller itself and one whose presenter is still alive are turned away before
    // any state changes.
    if (!controller || controller.get() == this || !controller->m_presenter.expired()) return;
    if (m_modal) {
        // One at a time: the new one goes over the one already presented.
        m_modal->presentModalViewController(std::move(controller), animated);
        return;
    }
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto host = hostingController();
    auto hostView = host->m_view;
    auto hostSuperview = hostView ? hostView->superview() : nullptr;
    auto window = hostView ? hostView->window() : nullptr;
    if (!window) window = UIApplication::sharedApplication()->keyWindow();

    // The presenter owns the presented controller and the link back is weak, so the pair forms no
    // ownership cycle. Both links are set before view() below, so viewDidLoad can already find the
    // presenter through parentViewController().
    m_modal = controller;
    controller->m_presenter = self;
    m_hiddenHost = host;
    m_hiddenHostSuperview = hostSuperview;
    m_hostHadSuperview = hostSuperview != nullptr;
    m_hiddenHostIndex = 0;
    if (hostSuperview) {
        auto& list = hostSuperview->subviews();
        // The position among the siblings, taken before the views move: the second of three views
        // gives 1, and dismissal inserts it at 1 again.
        m_hiddenHostIndex =
            static_cast<std::size_t>(std::find(list.begin(), list.end(), hostView) - list.begin());
    }
    m_hostWasOnScreen = host->isOnScreen();
    // With no window the presentation is recorded, but no view moves and no appearance call is
    // sent.
    if (!window) return;

    auto view = controller->view();
    // Presented again while its last dismissal still slides it down: it stays in the window
    // and, animated, goes back up from where it is on screen.
    std::optional<CGPoint> slideFrom;
    // The pending removal must be cancelled, or it would pull the newly presented view out of the
    // window. The on-screen centre is read before the model geometry changes below.
    if (controller->m_viewRemoval) {
        RunLoop::main().cancel(controller->m_viewRemoval);
        controller->m_viewRemoval = 0;
        if (view->superview() == window) slideFrom = view->presentationState().center;
    }
    // Lasts to the end of the function, so the explicit calls below are not doubled by the
    // window's own.
    SuppressAppearance suppress(window);
    const bool onScreen = !window->isHidden();
    if (m_hostWasOnScreen) host->sendViewWillDisappear(animated);
    if (onScreen) controller->sendViewWillAppear(animated);
    // Setting the frame of a turned view would overwrite its bounds size. A 480 x 320 layout
    // turned by pi/2 on a 320 x 480 screen keeps its bounds and covers the screen once centred at
    // (160, 240).
    const CGRect screen = window->bounds();
    // A screen laid out turned (a landscape layout) keeps its own bounds and is centred.
    if (CGAffineTransformIsIdentity(view->transform()))
        view->setFrame(screen);
    else
        view->setCenter(CGPointMake(CGRectGetMidX(screen), CGRectGetMidY(screen)));
    window->addSubview(view);
    // Animated, the presenter's view stays underneath until the slide has covered it.
    if (hostView && hostSuperview && !animated) hostView->removeFromSuperview();
    if (m_hostWasOnScreen) host->sendViewDidDisappear(animated);
    if (onScreen) controller->sendViewDidAppear(animated);
    if (!animated) return;

    const CGPoint center = view->center();
    // Set before the block opens, this becomes the value the slide starts from. On a 480-high
    // screen a centre of (160, 240) starts at (160, 720) and returns to (160, 240) inside the
    // block.
    view->setCenter(slideFrom.value_or(CGPointMake(center.x, center.y + screen.size.height)));
    UIView::beginAnimations();
    UIView::setAnimationDuration(kModalDuration);
    view->setCenter(center);
    UIView::commitAnimations();
    if (!hostView || !hostSuperview) return;
    if (m_hostRemoval) RunLoop::main().cancel(m_hostRemoval);
    std::weak_ptr<UIViewController> weakSelf = self;
    std::weak_ptr<UIView> weakHostView = hostView, weakHostSuperview = hostSuperview;
    // The timer captures weak pointers, so it keeps neither controller nor views alive. A hosting
    // view that has moved to another superview meanwhile is left where it is.
    m_hostRemoval = RunLoop::main().schedule(kModalDuration, [=] {
        if (auto presenter = weakSelf.lock()) presenter->m_hostRemoval = 0;
        // Also when the presenter has gone meanwhile: the presented view covers the screen.
        auto hostView = weakHostView.lock();
        auto superview = weakHostSuperview.lock();
        if (!hostView || !superview || hostView->superview() != superview) return;
        SuppressAppearance suppress(hostView->window());
        hostView->removeFromSuperview();
    });
}

void UIViewController::dismissModalViewControllerAnimated(bool animated) {
    if (!m_modal) {
        // The presented controller (or a controller inside it) dismisses itself.
        if (auto presenter = m_presenter.lock())
            presenter->dismissModalViewControllerAnimated(animated);
        else if (auto nav = m_navigationController.lock())
            nav->dismissModalViewControllerAnimated(animated);
        return;
    }
    // The callbacks below may release this controller; the local modal likewise keeps the
    // presented one alive past m_modal.reset().
    auto protector = shared_from_this();
    auto modal = m_modal;
    // Whatever the presented controller itself presents comes down first, unanimated. If A
    // presents B and B presents C, dismissing at A puts B's view back before B is dismissed, so
    // B's on-screen state is current when it is read below.
    if (modal->m_modal) modal->dismissModalViewControllerAnimated(false);
    // Dismissed while the slide up still runs: the hosting view has not left yet.
    if (m_hostRemoval) {
        // Left running, this timer would remove the hosting view after the dismissal had restored
        // it.
        RunLoop::main().cancel(m_hostRemoval);
        m_hostRemoval = 0;
    }

    auto host = m_hiddenHost.lock();
    auto hostView = host ? host->m_view : nullptr;
    auto hostSuperview = m_hiddenHostSuperview.lock();
    auto modalView = modal->m_view;
    auto window = modalView ? modalView->window() : nullptr;
    if (!window && hostSuperview) window = hostSuperview->window();
    {
        SuppressAppearance suppress(window);
        const bool modalOnScreen = modal->isOnScreen();
        if (modalOnScreen) modal->sendViewWillDisappear(animated);
        if (host && m_hostWasOnScreen) host->sendViewWillAppear(animated);
        if (hostView && m_hostHadSuperview) {
            // If the old superview is gone, the window takes the hosting view instead. Nothing is
            // inserted when the view is still in place, as during an unfinished slide up.
            if (!hostSuperview) hostSuperview = window;
            if (hostSuperview && hostView->superview() != hostSuperview)
                hostSuperview->insertSubview(hostView, static_cast<NSInteger>(m_hiddenHostIndex));
        }
        if (modalView) {
            if (animated && window && modalView->superview())
                slideDownAndRemove(modal, modalView, *window);
            else
                modalView->removeFromSuperview();
        }
        if (modalOnScreen) modal->sendViewDidDisappear(animated);
        if (host && m_hostWasOnScreen) host->sendViewDidAppear(animated);
    }
    // Cleared after the callbacks, so modalViewController() and parentViewController() still
    // answer the pair while they run.
    m_modal.reset();
    modal->m_presenter.reset();
    m_hiddenHost.reset();
    m_hiddenHostSuperview.reset();
    m_hostWasOnScreen = m_hostHadSuperview = false;
}

void UIViewController::slideDownAndRemove(const std::shared_ptr<UIViewController>& modal,
                                          const std::shared_ptr<UIView>& view, UIWindow& window) {
    // From where it is on screen: mid-way when the slide up has not ended.
    const CGPoint from = view->presentationState().center;
    // Read before the next line moves the model centre. Caught at y 480 on the way up to 240 in a
    // 480-high window, the view slides from 480 to 240 + 480 = 720; reading it afterwards would
    // aim at 960.
    const CGPoint center = view->center();
    view->setCenter(from);
    UIView::beginAnimations();
    UIView::setAnimationDuration(kModalDuration);
    view->setCenter(CGPointMake(center.x, center.y + window.bounds().size.height));
    UIView::commitAnimations();
    if (modal->m_viewRemoval) RunLoop::main().cancel(modal->m_viewRemoval);
    // The pending removal holds the view, not its controller, until the slide has ended.
    std::weak_ptr<UIViewController> weakModal = modal;
    // Clearing the id tells a later presentation that no slide down is pending. The window is
    // looked up when the timer fires, while the view is still in its tree.
    modal->m_viewRemoval = RunLoop::main().schedule(kModalDuration, [weakModal, view] {
        if (auto controller = weakModal.lock()) controller->m_viewRemoval = 0;
        SuppressAppearance suppress(view->window());
        view->removeFromSuperview();
    });
}
