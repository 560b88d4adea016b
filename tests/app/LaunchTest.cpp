/*
 * Checks the way from the main layout to a camera on screen, then the wiring the layout leaves
 * behind. The first test takes the launch steps by hand, so it can look at the camera before
 * launch and again inside the ad hook. The second lets the fixture's launch() take the same steps
 * and inspects the outlets, actions and icons that result. The last runs a bare delegate that has
 * nothing to show.
 */
#include <gtest/gtest.h>

#include "tests/app/CameraTestSupport.h"

using namespace camera_test;

namespace {

class Launch : public CameraScreen {};

TEST_F(Launch, PutsTheCameraOnScreenThenPreparesTheAdOnce) {
    // What the screen looks like at the moment the ad is prepared.
    bool viewInWindowAtPrepare = false;
    bool windowVisibleAtPrepare = false;
    auto loaded = platform::Layout::load("MainWindow");
    ASSERT_FALSE(loaded.isError()) << loaded.error().message();
    auto fromLayout =
        std::dynamic_pointer_cast<VexiloAppDelegate>(loaded.value().applicationDelegate());
    ASSERT_TRUE(fromLayout);
    // Loading alone has already made the layout's delegate the application's. The recorder below
    // only borrows its window and camera and is called directly, not installed with setDelegate as
    // launch() does.
    EXPECT_EQ(UIApplication::sharedApplication()->delegate(), fromLayout);

    auto recorder = RecordingAppDelegate::create();
    recorder->setWindow(fromLayout->window());
    recorder->setCamera(fromLayout->camera());
    auto camera = recorder->camera();
    auto window = recorder->window();
    ASSERT_TRUE(camera && window);
    EXPECT_FALSE(camera->isViewLoaded()) << "the layout alone must not load the camera's view";
    // Must be set before launching: record() calls it synchronously, so the two flags hold the
    // state at the moment of the hook. Looking only after launch could not tell whether the ad was
    // prepared before or after the window was shown.
    recorder->onHook = [&](const std::string& hook) {
        if (hook != "prepareForAd") return;
        viewInWindowAtPrepare = camera->view()->superview() == window;
        windowVisibleAtPrepare = window->isKeyWindow() && !window->isHidden();
    };
    recorder->applicationDidFinishLaunching(UIApplication::sharedApplication());

    EXPECT_EQ(camera->delegate(), camera);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_FALSE(window->isHidden());
    EXPECT_EQ(camera->view()->superview(), window);
    EXPECT_EQ(camera->sourceType(), UIImagePickerControllerSourceTypeCamera);
    EXPECT_EQ(camera->exposuresBuffered(), 0);
    // Comparing the whole list also fails on a second prepareForAd or on any showAds or hideAds
    // during launch.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"prepareForAd"});
    EXPECT_TRUE(viewInWindowAtPrepare);
    EXPECT_TRUE(windowVisibleAtPrepare);
    // Coming on screen built the overlay and gave it to the picker.
    EXPECT_EQ(camera->cameraOverlayView(), camera->cameraOverlay());
    EXPECT_FALSE(camera->showsCameraControls());
    EXPECT_TRUE(UIDevice::currentDevice()->isGeneratingDeviceOrientationNotifications());
    // The local window hides the fixture's member, which stays null in this test, so TearDown
    // would not detach this view.
    camera->view()->removeFromSuperview();
}

TEST_F(Launch, TheLayoutConnectsEveryOutletAndAction) {
    launch();
    ASSERT_TRUE(camera->cameraOverlay());
    ASSERT_TRUE(camera->flash());
    ASSERT_TRUE(camera->mask());
    ASSERT_TRUE(camera->settingsViewController());
    EXPECT_TRUE(camera->flash()->isDescendantOfView(camera->cameraOverlay().get()));
    EXPECT_TRUE(camera->mask()->isDescendantOfView(camera->cameraOverlay().get()));
    auto mask = std::dynamic_pointer_cast<TapImageView>(camera->mask());
    ASSERT_TRUE(mask) << "the mask counts taps";
    EXPECT_EQ(std::dynamic_pointer_cast<VXImagePickerController>(mask->delegate()), camera);
    EXPECT_TRUE(mask->isUserInteractionEnabled());

    struct Case {
        std::shared_ptr<UIButton> button;
        const char* name;
        const char* action;
        const char* icon;
    };
    for (const Case& c :
         {Case{camera->exposeButton(), "exposeButton", "expose", "icon_shutter.png"},
          Case{camera->rollButton(), "rollButton", "roll", "icon_roll.png"},
          Case{camera->settingsButton(), "settingsButton", "settings", "icon_settings.png"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.button);
        EXPECT_EQ(c.button->name(), c.name);
        EXPECT_TRUE(c.button->isDescendantOfView(camera->cameraOverlay().get()));
        // An exact list, so a missing action, a second one or the same one connected twice fails.
        EXPECT_EQ(c.button->actionsForTarget(camera.get(), UIControlEventTouchUpInside),
                  std::vector<std::string>{c.action});
        auto image = c.button->imageForState(UIControlStateNormal);
        ASSERT_TRUE(image) << "no icon";
        EXPECT_EQ(image->resourceName(), c.icon);
        // On screen the icons are centred and not clipped, so a turned icon stays whole.
        EXPECT_EQ(c.button->imageView()->contentMode(), UIViewContentModeCenter);
        EXPECT_FALSE(c.button->imageView()->clipsToBounds());
    }
}

TEST_F(Launch, AdHooksChangeNothingAndThereIsNoPublisher) {
    // A plain delegate, because RecordingAppDelegate overrides the three hooks under test. They
    // are called by name, out of launch order and with showAds repeated.
    auto delegate = VexiloAppDelegate::create();
    EXPECT_FALSE(delegate->publisherId().has_value());
    for (const char* hook : {"hideAds", "showAds", "prepareForAd", "showAds", "showAds"})
        EXPECT_TRUE(delegate->performSelector(hook)) << hook;
    EXPECT_FALSE(delegate->window());
    EXPECT_FALSE(delegate->camera());
    // A delegate left without its window and camera launches without crashing.
    delegate->applicationDidFinishLaunching(UIApplication::sharedApplication());
}

}  // namespace
