#pragma once

// A stack of controllers under a navigation bar. Its view holds the bar (a real
// UINavigationBar at the top, 320 x 44) over the top controller's view; the top view fills
// the view, or the part below the bar when the bar is opaque and shown. The bar shows the top
// controller's navigationItem; its back control (named "back") pops the top controller,
// animated.
//
// Pushing loads the new controller's view; the pushed controller's parentViewController and
// navigationController are this controller. While the navigation controller is on screen a
// push sends: old top viewWillDisappear, new top viewWillAppear, the views change, old top
// viewDidDisappear, new top viewDidAppear; a pop the same the other way. The delegate hears
// willShow/didShow around each change. A popped controller is released by the stack.

#include <memory>
#include <vector>

#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIViewController.h"

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(std::shared_ptr<UINavigationController>,
                                                            std::shared_ptr<UIViewController>,
                                                            bool) {}
    virtual void navigationControllerDidShowViewController(std::shared_ptr<UINavigationController>,
                                                           std::shared_ptr<UIViewController>,
                                                           bool) {}
};

class UINavigationController : public UIViewController, public UINavigationBarDelegate {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UINavigationController> create();
    // initWithRootViewController:
    static std::shared_ptr<UINavigationController> create(
        std::shared_ptr<UIViewController> rootViewController);

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const {
        return m_stack;
    }
    std::shared_ptr<UIViewController> topViewController() const;
    std::shared_ptr<UIViewController> visibleViewController() const;

    // A controller already on the stack is not pushed again.
    void pushViewController(std::shared_ptr<UIViewController> controller, bool animated);
    // The popped controller, or null when only the root is left.
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);

    // The bar exists with the controller (its view is loaded with the controller's view).
    const std::shared_ptr<UINavigationBar>& navigationBar() const { return m_navigationBar; }
    // Only this call moves the content up under a hidden bar; hiding the bar view itself
    // (navigationBar()->setHidden) leaves the content where it is, as on the platform.
    bool isNavigationBarHidden() const { return m_navigationBarHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    // Weak; also answers selectors sent by name. A UINavigationControllerDelegate hears
    // the willShow/didShow calls.
    Id delegate() const { return m_delegate.lock(); }
    void setDelegate(const Id& delegate) { m_delegate = delegate; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool navigationBarShouldPopItem(UINavigationBar* bar, UINavigationItem* item) override;

protected:
    UINavigationController();
    std::shared_ptr<UIViewController> visibleChildViewController() const override;

private:
    void installTopView();
    CGRect contentFrame() const;
    void transition(const std::shared_ptr<UIViewController>& from,
                    const std::shared_ptr<UIViewController>& to, bool animated, bool push);

    std::vector<std::shared_ptr<UIViewController>> m_stack;
    std::shared_ptr<UINavigationBar> m_navigationBar;
    bool m_navigationBarHidden = false;
    std::weak_ptr<Object> m_delegate;
};
