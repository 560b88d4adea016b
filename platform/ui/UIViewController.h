#pragma once

// A screen: a view loaded on first use, appearance callbacks, modal presentation.
//
// Loading: view() calls loadView() once, then viewDidLoad(). The default loadView loads the
// layout named by create(layoutName) (the design's initWithNibName:bundle:; layouts stand in
// for nibs) or, with no name, the class's own name, with the controller as its File's Owner
// (which connects "view");
// when there is no such layout it makes a plain 320 x 480 view. A broken layout is reported
// on standard error and gives the plain view, never a crash.
//
// Appearance: a controller's root view added to a visible window gets viewWillAppear, the
// change, viewDidAppear; removed, viewWillDisappear, the change, viewDidDisappear.
//
// presentModalViewController(m, animated): m's view covers the window and the view that
// holds the presenter on screen (its own, or that of the navigation controller it is in)
// leaves the window, with the calls in this order: presenter viewWillDisappear, m
// viewWillAppear, the views change, presenter viewDidDisappear, m viewDidAppear. Animated,
// m's view slides up from below the screen over 0.3 s (ease in-out) above the presenter's
// view, which stays in the window underneath until the slide has ended; the callbacks do not
// wait for the slide.
// dismissModalViewControllerAnimated brings the presenter's view back where it was:
// m viewWillDisappear, presenter viewWillAppear, change, m viewDidDisappear, presenter
// viewDidAppear, and releases m. Animated, the presenter's view is back underneath at once and
// m's view slides down off the screen over 0.3 s from where it is on screen (mid-way, when the
// slide up is still running), then leaves the window; until then the window keeps the view
// (not the controller) alive. Touches hit-test the model geometry during a slide: a presented
// view takes them at once, a dismissed one (already off screen in the model) none. Sent to a
// controller that presents nothing, it is passed to its presenter (the presented controller
// dismisses itself), else to its navigation controller; with nothing presented anywhere it
// does nothing.

#include <memory>
#include <string>

#include "platform/core/RunLoop.h"
#include "platform/core/UIDevice.h"
#include "platform/ui/UIResponder.h"

class UINavigationItem;

class UIViewController : public UIResponder {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIViewController> create();
    // initWithNibName:bundle: (there is one bundle); an empty name is no name.
    static std::shared_ptr<UIViewController> create(std::string layoutName);
    ~UIViewController() override;

    // Loads the view on first use.
    std::shared_ptr<UIView> view();
    bool isViewLoaded() const { return m_view != nullptr; }
    // Sets (or with null, drops) the view; the view learns its controller.
    void setView(std::shared_ptr<UIView> view);
    const std::string& layoutName() const { return m_layoutName; }
    void setLayoutName(std::string name) { m_layoutName = std::move(name); }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // Portrait only by default.
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation);
    UIInterfaceOrientation interfaceOrientation() const { return UIInterfaceOrientationPortrait; }

    // Sets the navigation item's title too.
    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    // Made on first use, titled with the controller's title.
    std::shared_ptr<UINavigationItem> navigationItem();

    // The presenter while presented, else the navigation controller holding it.
    std::shared_ptr<UIViewController> parentViewController() const;
    std::shared_ptr<UINavigationController> navigationController() const;
    std::shared_ptr<UIViewController> modalViewController() const { return m_modal; }

    void presentModalViewController(std::shared_ptr<UIViewController> controller, bool animated);
    void dismissModalViewControllerAnimated(bool animated);

    // Whether the view is in a visible window now (between viewWillAppear and
    // viewWillDisappear, as far as the toolkit sent them).
    bool isOnScreen() const {
        return m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared;
    }

    std::shared_ptr<UIResponder> nextResponder() const override;

    // The appearance calls as the toolkit sends them: they keep isOnScreen and forward to a
    // container's visible child. Use these, not the virtuals, to move a controller on or off
    // the screen.
    void sendViewWillAppear(bool animated);
    void sendViewDidAppear(bool animated);
    void sendViewWillDisappear(bool animated);
    void sendViewDidDisappear(bool animated);

    // Used by UINavigationController.
    void setNavigationController(const std::shared_ptr<UINavigationController>& controller) {
        m_navigationController = controller;
    }

protected:
    UIViewController() = default;
    explicit UIViewController(std::string layoutName) : m_layoutName(std::move(layoutName)) {}

    // A container forwards appearance to the child that is on screen (none by default).
    virtual std::shared_ptr<UIViewController> visibleChildViewController() const { return nullptr; }

private:
    // The controller whose view stands for this one on screen (itself, or the navigation
    // controller it is in, and so on).
    std::shared_ptr<UIViewController> hostingController();
    static void slideDownAndRemove(const std::shared_ptr<UIViewController>& modal,
                                   const std::shared_ptr<UIView>& view, UIWindow& window);

    std::string m_layoutName;
    std::string m_title;
    std::shared_ptr<UIView> m_view;
    std::shared_ptr<UINavigationItem> m_navigationItem;
    std::shared_ptr<UIViewController> m_modal;
    std::weak_ptr<UIViewController> m_presenter;
    std::weak_ptr<UINavigationController> m_navigationController;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    bool m_loading = false;
    bool m_didLoad = false;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_hostWasOnScreen = false;
    bool m_hostHadSuperview = false;
    // The slide-up's end, when the hosting view leaves the window (0 when none is pending).
    RunLoop::TimerId m_hostRemoval = 0;
    // The slide-down's end, when this controller's view leaves the window after a dismissal.
    RunLoop::TimerId m_viewRemoval = 0;
    // Where the hosting view was when this controller presented, to put it back.
    std::weak_ptr<UIViewController> m_hiddenHost;
    std::weak_ptr<UIView> m_hiddenHostSuperview;
    std::size_t m_hiddenHostIndex = 0;
};
