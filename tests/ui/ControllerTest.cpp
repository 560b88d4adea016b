/*
 * Checks the order in which view controllers hear of loading, appearing and disappearing as their
 * views enter and leave a window, are covered by a modal screen, or move through a navigation
 * stack. LoggingController writes its callbacks into the shared g_log; a test clears the log
 * before the step it studies and compares the sequence afterwards. Animated callbacks arrive
 * before the call returns, whereas taking a covered view out of the window waits for the run loop,
 * which tests advance by the 0.3 second slide. The last test covers the application's URL handler
 * instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIViewController.h"

namespace {

// One list for all controllers lets a test compare the order of calls across two of them.
std::vector<std::string> g_log;

// The name is set after construction, which is early enough because viewDidLoad waits for the
// first use of view(). Entries read like "p willAppear", with " animated" added when the flag is
// true.
class LoggingController : public UIViewController {
public:
    static std::shared_ptr<LoggingController> create(std::string name) {
        auto c = std::shared_ptr<LoggingController>(new LoggingController);
        c->m_name = std::move(name);
        return c;
    }
    void viewDidLoad() override { g_log.push_back(m_name + " didLoad"); }
    void viewWillAppear(bool a) override { g_log.push_back(m_name + " willAppear" + flag(a)); }
    void viewDidAppear(bool a) override { g_log.push_back(m_name + " didAppear" + flag(a)); }
    void viewWillDisappear(bool a) override {
        g_log.push_back(m_name + " willDisappear" + flag(a));
    }
    void viewDidDisappear(bool a) override { g_log.push_back(m_name + " didDisappear" + flag(a)); }

private:
    static std::string flag(bool a) { return a ? " animated" : ""; }
    std::string m_name;
};

using Log = std::vector<std::string>;

class ControllerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // The log outlives a test, so entries of the one before must go or the full comparisons
        // fail.
        g_log.clear();
    }
};

TEST_F(ControllerTest, TheViewLoadsOnceOnFirstUseAsAPlainScreen) {
    auto c = LoggingController::create("a");
    // Asking whether the view is loaded must not load it; the single didLoad at the end also
    // proves that repeated view() calls reuse the first one.
    EXPECT_FALSE(c->isViewLoaded());
    auto view = c->view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 320, 480));
    EXPECT_EQ(c->view(), view);
    EXPECT_EQ(view->viewController(), c);
    EXPECT_EQ(g_log, (Log{"a didLoad"}));
}

TEST_F(ControllerTest, AddingARootViewToAVisibleWindowRunsTheAppearanceCalls) {
    auto window = visibleWindow();
    auto c = LoggingController::create("a");
    // view() loads the view before the window gets it, so didLoad comes ahead of willAppear.
    window->addSubview(c->view());
    c->view()->removeFromSuperview();
    EXPECT_EQ(g_log, (Log{"a didLoad", "a willAppear", "a didAppear", "a willDisappear",
                          "a didDisappear"}));

    // A hidden window waits until it is shown.
    g_log.clear();
    auto hidden = UIWindow::create();
    hidden->addSubview(c->view());
    EXPECT_TRUE(g_log.empty());
    hidden->makeKeyAndVisible();
    EXPECT_EQ(g_log, (Log{"a willAppear", "a didAppear"}));
}

TEST_F(ControllerTest, ModalPresentationAndDismissalRunBothSidesInOrder) {
    auto window = visibleWindow();
    auto presenter = LoggingController::create("p");
    auto other = UIView::create(CGRectMake(0, 0, 10, 10));
    // A neighbour below and one above put the presenter's view at index 1, so a return to the
    // bottom or the top would show up after dismissal.
    window->addSubview(other);
    window->addSubview(presenter->view());
    window->addSubview(UIView::create(CGRectMake(0, 0, 5, 5)));
    auto modal = LoggingController::create("m");
    g_log.clear();

    presenter->presentModalViewController(modal, true);
    // Loading comes first, then both will calls, then both did calls, the outgoing side leading
    // each pair. They arrive before the run loop turns, although the slide has yet to play.
    EXPECT_EQ(g_log, (Log{"m didLoad", "p willDisappear animated", "m willAppear animated",
                          "p didDisappear animated", "m didAppear animated"}));
    EXPECT_EQ(presenter->modalViewController(), modal);
    EXPECT_EQ(modal->parentViewController(), presenter);
    EXPECT_EQ(window->subviews().back(), modal->view());
    // The presenter's view stays underneath while the screen slides up over it.
    EXPECT_EQ(presenter->view()->superview(), window);
    RunLoop::main().runUntil(RunLoop::main().now() + 0.3);
    EXPECT_EQ(presenter->view()->superview(), nullptr);
    // It slides up from below the screen.
    auto slide = platform::AnimationLog::shared().recordsFor(modal->view().get(),
                                                             platform::AnimatedProperty::Center);
    ASSERT_EQ(slide.size(), 1u);
    // At rest the 320 by 480 view has its center at (160, 240); one screen height lower is 240 +
    // 480 = 720.
    EXPECT_EQ(std::get<CGPoint>(slide[0].from), CGPointMake(160, 720));
    EXPECT_EQ(slide[0].duration, 0.3);

    g_log.clear();
    std::weak_ptr<LoggingController> weakModal = modal;
    // With the test's reference gone the presenter keeps the modal alive, so the weak pointer
    // shows whether dismissal lets it go.
    modal.reset();
    presenter->dismissModalViewControllerAnimated(true);
    EXPECT_EQ(g_log, (Log{"m willDisappear animated", "p willAppear animated",
                          "m didDisappear animated", "p didAppear animated"}));
    // Back where it was, between the same neighbours, once the screen has slid away.
    RunLoop::main().runUntil(RunLoop::main().now() + 0.3);
    ASSERT_EQ(window->subviews().size(), 3u);
    EXPECT_EQ(window->subviews()[1], presenter->view());
    EXPECT_EQ(presenter->modalViewController(), nullptr);
    EXPECT_TRUE(weakModal.expired());
}

TEST_F(ControllerTest, DismissingWithNothingPresentedDoesNothing) {
    auto window = visibleWindow();
    auto c = LoggingController::create("a");
    window->addSubview(c->view());
    g_log.clear();
    c->dismissModalViewControllerAnimated(true);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(c->view()->superview(), window);
}

TEST_F(ControllerTest, APresentedControllerDismissingItselfIsPassedToItsPresenter) {
    auto window = visibleWindow();
    auto presenter = LoggingController::create("p");
    window->addSubview(presenter->view());
    auto modal = LoggingController::create("m");
    presenter->presentModalViewController(modal, false);
    g_log.clear();
    // The modal has presented nothing itself, so the request goes to its parent and yields the
    // same log as a call on the presenter.
    modal->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(g_log, (Log{"m willDisappear", "p willAppear", "m didDisappear", "p didAppear"}));
    EXPECT_EQ(presenter->modalViewController(), nullptr);
    EXPECT_EQ(presenter->view()->superview(), window);
    // A second dismissal finds nothing.
    g_log.clear();
    // The local modal still owns the controller here, so the call reaches a live object that is no
    // longer presented.
    modal->dismissModalViewControllerAnimated(false);
    presenter->dismissModalViewControllerAnimated(false);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(ControllerTest, NavigationPushAndPopRunTheCallbacksAndOwnTheBar) {
    auto window = visibleWindow();
    auto root = LoggingController::create("root");
    // Set on the controller rather than on its navigation item, this title must still reach the
    // back control below.
    root->setTitle("Albums");
    auto nav = UINavigationController::create(root);
    window->addSubview(nav->view());
    EXPECT_EQ(g_log, (Log{"root didLoad", "root willAppear", "root didAppear"}));

    auto pushed = LoggingController::create("top");
    pushed->navigationItem()->setTitle("Photo");
    g_log.clear();
    nav->pushViewController(pushed, true);
    EXPECT_EQ(g_log, (Log{"top didLoad", "root willDisappear animated", "top willAppear animated",
                          "root didDisappear animated", "top didAppear animated"}));
    EXPECT_EQ(nav->topViewController(), pushed);
    EXPECT_EQ(pushed->parentViewController(), nav);
    EXPECT_EQ(pushed->navigationController(), nav);
    EXPECT_EQ(pushed->view()->superview(), nav->view());
    EXPECT_EQ(nav->navigationBar()->frame(), CGRectMake(0, 0, 320, 44));
    EXPECT_EQ(nav->navigationBar()->topItem(), pushed->navigationItem());

    // The bar's back control pops, showing the title of the level beneath.
    auto back = nav->navigationBar()->findDescendantOfTypeNamed<UIButton>("back");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->currentTitle(), "Albums");
    std::weak_ptr<LoggingController> weakPushed = pushed;
    pushed.reset();
    g_log.clear();
    // A null target asks for window coordinates, the space the tap is made in.
    const CGPoint p = back->convertPointToView(CGPointMake(10, 10), nullptr);
    tap(*window, p, 0);
    EXPECT_EQ(g_log, (Log{"top willDisappear animated", "root willAppear animated",
                          "top didDisappear animated", "root didAppear animated"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // The stack's reference was the last one, and the pop must drop it although it was animated.
    EXPECT_TRUE(weakPushed.expired());
    EXPECT_EQ(nav->navigationBar()->findDescendantNamed("back"), nullptr);
    // The root is never popped.
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
}

TEST_F(ControllerTest, APushedViewHasItsFrameBeforeItHearsItWillAppear) {
    class Probe : public UIViewController {
    public:
        static std::shared_ptr<Probe> create() { return std::shared_ptr<Probe>(new Probe); }
        // The frame is captured inside the callback, since reading it after the push would miss a
        // layout done too late. A callback that never came leaves CGRectZero, which matches no
        // case.
        void viewWillAppear(bool) override { seen = view()->frame(); }
        CGRect seen = CGRectZero;
    };
    struct Case {
        const char* bar;
        CGRect frame;
    };
    // A bar that takes up room leaves 480 - 44 = 436 below it; one that is translucent or hidden
    // by the controller leaves the full 480.
    const Case cases[] = {
        {"shown", CGRectMake(0, 44, 320, 436)},
        // Hiding the bar view itself leaves the layout as it was.
        {"bar view hidden", CGRectMake(0, 44, 320, 436)},
        {"hidden by the controller", CGRectMake(0, 0, 320, 480)},
        {"translucent", CGRectMake(0, 0, 320, 480)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bar);
        auto window = visibleWindow();
        auto nav = UINavigationController::create(UIViewController::create());
        window->addSubview(nav->view());
        const std::string bar = c.bar;
        if (bar == "bar view hidden") nav->navigationBar()->setHidden(true);
        if (bar == "hidden by the controller") nav->setNavigationBarHidden(true);
        if (bar == "translucent") nav->navigationBar()->setTranslucent(true);
        EXPECT_EQ(nav->isNavigationBarHidden(), bar == "hidden by the controller");
        // The bar is set up before the push, so the new view's first layout already reflects it.
        auto probe = Probe::create();
        nav->pushViewController(probe, false);
        EXPECT_EQ(probe->seen, c.frame);
        EXPECT_EQ(probe->view()->frame(), c.frame);
    }
}

TEST_F(ControllerTest, APoppedControllerStillKnowsItsStackWhileItDisappears) {
    class Probe : public UIViewController {
    public:
        static std::shared_ptr<Probe> create() { return std::shared_ptr<Probe>(new Probe); }
        // In this callback the probe is off the list, leaving the root as 1, but its link to the
        // stack must still work. A missing link would give 0 and a missed callback 99.
        void viewWillDisappear(bool) override {
            auto nav = navigationController();
            seen = nav ? nav->viewControllers().size() : 0;
        }
        std::size_t seen = 99;
    };
    auto window = visibleWindow();
    auto nav = UINavigationController::create(UIViewController::create());
    window->addSubview(nav->view());
    auto probe = Probe::create();
    nav->pushViewController(probe, false);
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(probe->seen, 1u);
    EXPECT_EQ(probe->navigationController(), nullptr);
}

TEST_F(ControllerTest, PushingOffScreenSendsNoAppearanceUntilShown) {
    auto nav = UINavigationController::create(LoggingController::create("root"));
    auto top = LoggingController::create("top");
    nav->pushViewController(top, false);
    // Pushing loads each view, and nothing appears.
    EXPECT_EQ(g_log, (Log{"root didLoad", "top didLoad"}));
    g_log.clear();
    auto window = visibleWindow();
    window->addSubview(nav->view());
    // Root was loaded but already covered when the window came, so it hears nothing.
    EXPECT_EQ(g_log, (Log{"top willAppear", "top didAppear"}));
}

TEST_F(ControllerTest, PresentingFromInsideANavigationStackTakesTheStackOffScreen) {
    auto window = visibleWindow();
    auto root = LoggingController::create("root");
    auto nav = UINavigationController::create(root);
    window->addSubview(nav->view());
    auto viewer = LoggingController::create("viewer");
    nav->pushViewController(viewer, false);
    auto composer = LoggingController::create("composer");
    g_log.clear();
    viewer->presentModalViewController(composer, true);
    RunLoop::main().runUntil(RunLoop::main().now() + 0.3);
    // The viewer presents, but its view sits inside the navigation view, so the whole stack is
    // what leaves the window.
    EXPECT_EQ(nav->view()->superview(), nullptr);
    // Entry 0 is the composer's didLoad.
    EXPECT_EQ(g_log.at(1), "viewer willDisappear animated");
    std::weak_ptr<LoggingController> weakComposer = composer;
    composer->dismissModalViewControllerAnimated(true);
    composer.reset();
    // The stack is back as soon as the dismissal returns, with no turn of the run loop in between.
    EXPECT_EQ(nav->view()->superview(), window);
    EXPECT_EQ(viewer->modalViewController(), nullptr);
    EXPECT_TRUE(weakComposer.expired());
}

}  // namespace

#include "platform/core/NSURL.h"

namespace {

// openURL returns false without a handler and for a null URL, which never reaches the handler:
// opened ends with one entry. With a handler installed the URL's text is handed over unchanged.
// The first check needs a shared application that has no handler yet.
TEST_F(ControllerTest, OpeningAURLHandsItsTextToTheHostsHandler) {
    auto app = UIApplication::sharedApplication();
    EXPECT_FALSE(app->openURL(NSURL::URLWithString("https://example.com/a?b=c")));  // no handler
    std::vector<std::string> opened;
    app->setURLHandler([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(app->openURL(NSURL::URLWithString("https://example.com/a?b=c")));
    EXPECT_FALSE(app->openURL(nullptr));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a?b=c"}));
}

}  // namespace
