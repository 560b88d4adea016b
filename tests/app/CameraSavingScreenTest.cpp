/*
 * Checks the saving screen first by itself, created by layout name, and then as the camera puts it
 * up over a launched app. The launched tests follow one path: expose a picture, wait for the modal
 * screen, act on it, then let settle and advance run the save and its after-effects to the end.
 * What concerns the shown screen is therefore checked between waitForSavingScreen and those calls.
 * A few small helpers turn a view's position into window coordinates, so layout turn and device
 * turn are judged together by what a reader would see. A last test drives the same camera from a
 * layout with no overlay connected.
 */
#include <gtest/gtest.h>

#include "tests/app/CameraTestSupport.h"

using namespace camera_test;

namespace {

// The name is matched whole and with its case: a lower-case first letter, a trailing space or a
// shortened name gives a portrait screen. layoutName still returns the name exactly as it was
// given, even when it matches no layout.
TEST(CameraSavingScreen, OnlyTheExactLandscapeNameMakesALandscapeScreen) {
    const struct {
        const char* name;
        bool landscape;
    } cases[] = {{"LandscapeExplodingViewController", true},
                 {"PortraitExplodingViewController", false},
                 {"", false},
                 {"landscapeExplodingViewController", false},
                 {"LandscapeExplodingViewController ", false},
                 {"LandscapeExploding", false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = ExplodingViewController::create(c.name);
        EXPECT_EQ(screen->isLandscape(), c.landscape);
        EXPECT_EQ(screen->layoutName(), c.name);
    }
    // Without a name the screen falls on the portrait side too, the same as with an empty one.
    EXPECT_FALSE(ExplodingViewController::create()->isLandscape());
}

// The two screens share no orientation: 3 is accepted by the landscape screen and refused by the
// portrait one, 1 the other way round.
TEST(CameraSavingScreen, EachScreenTurnsOnlyToItsOwnTwoOrientations) {
    auto landscape = ExplodingViewController::create("LandscapeExplodingViewController");
    auto portrait = ExplodingViewController::create("PortraitExplodingViewController");
    // Interface orientations 1 and 2 are portrait, 3 and 4 landscape; 0 and 5 are none.
    const struct {
        int orientation;
        bool landscapeAllows;
        bool portraitAllows;
    } cases[] = {{0, false, false}, {1, false, true}, {2, false, true},
                 {3, true, false},  {4, true, false}, {5, false, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.orientation);
        // The cast lets the table hand over 0 and 5 as well, so values outside the four turns are
        // shown to be refused by both screens.
        const auto o = static_cast<UIInterfaceOrientation>(c.orientation);
        EXPECT_EQ(landscape->shouldAutorotateToInterfaceOrientation(o), c.landscapeAllows);
        EXPECT_EQ(portrait->shouldAutorotateToInterfaceOrientation(o), c.portraitAllows);
    }
}

TEST(CameraSavingScreen, BothLayoutsLoadAFullScreenView) {
    // Layouts name their classes as strings. No fixture stands behind this test, so it registers
    // the classes itself before view() loads a layout.
    registerAppClasses();
    for (const char* name : {kPortraitExplodingLayout, kLandscapeExplodingLayout}) {
        SCOPED_TRACE(name);
        // Stops here when the layout is absent, so that cause is not mistaken for a wrong view
        // further down.
        ASSERT_TRUE(platform::Layout::exists(name));
        auto screen = ExplodingViewController::create(name);
        auto view = screen->view();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->name(), "savingScreen") << "the layout's view, not a stand-in";
        // A frame is the box around the view after its transform. The landscape view is 480 x 320
        // inside, and a quarter turn makes its box 320 x 480, so both layouts must give the same
        // frame.
        EXPECT_EQ(view->frame().size.width, 320);
        EXPECT_EQ(view->frame().size.height, 480);
        auto label = view->findDescendantOfTypeNamed<UILabel>("savingLabel");
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), "Saving\u2026");
        // The landscape screen is laid out across the device held sideways, as a picture of
        // orientation up was taken.
        const bool portrait = std::string_view(name) == kPortraitExplodingLayout;
        // Bounds leave the transform out and so tell the layouts apart: 320 x 480 with no turn for
        // portrait, 480 x 320 with a turn for landscape.
        EXPECT_EQ(view->bounds().size, portrait ? (CGSize{320, 480}) : (CGSize{480, 320}));
        EXPECT_EQ(CGAffineTransformIsIdentity(view->transform()), portrait);
    }
}

// Adds nothing to the base fixture and does not launch, so each test calls launch() itself at the
// point where it wants the app running.
class CameraSavingScreenOnScreen : public CameraScreen {};

TEST_F(CameraSavingScreenOnScreen, CancelTakesTheScreenAwayAndTheSaveStillEnds) {
    launch();
    stillCamera->setOrientation(UIImageOrientationUp);
    camera->expose();
    ASSERT_TRUE(waitForSavingScreen());
    auto screen = camera->exploding();
    // Cancel comes before settle, while the photo's completion is still outstanding. No time
    // passes before the next checks, so the camera's view must be back in the window when cancel
    // returns.
    screen->cancel();
    EXPECT_FALSE(camera->modalViewController());
    EXPECT_EQ(camera->view()->superview(), window);
    // The album's completion finds nothing to dismiss and runs the rest as usual.
    settle();
    EXPECT_EQ(hooks->count("showAds"), 1);
    EXPECT_EQ(camera->view()->superview(), window);
    // Cancelling does not shorten the wait: the shutter still gets its 0.2 s after the save has
    // ended.
    advance(0.2);
    EXPECT_TRUE(camera->exposeButton()->isEnabled());
    EXPECT_EQ(camera->exposuresBuffered(), 0);
    EXPECT_EQ(albumPhotos().size(), 1u);
    // modalViewController() is already null here while exploding() still holds the same object, so
    // a non-null exploding() does not mean that a screen is showing.
    EXPECT_EQ(camera->exploding(), screen) << "kept until the next picture";
}

TEST_F(CameraSavingScreenOnScreen, TheControllerGoesAwayWithNothingLeftBehind) {
    launch();
    // Weak pointers watch the two controllers without owning them. A strong local copy of either
    // would keep it alive and make the test fail by itself.
    std::weak_ptr<VXImagePickerController> weakCamera = camera;
    std::weak_ptr<ExplodingViewController> weakScreen;
    camera->expose();
    ASSERT_TRUE(waitForSavingScreen());
    weakScreen = camera->exploding();
    // The save and the 0.2 s after it are run out first, so that no pending step of the photo is
    // what holds the camera.
    settle();
    advance(0.2);
    // The window, the layout and the delegate let go; no cycle keeps the camera alive.
    camera->view()->removeFromSuperview();
    camera.reset();
    hooks.reset();
    layout.reset();
    window.reset();
    UIApplication::sharedApplication()->reset();
    // The album's worker may still hold its finished job, and the target with it, a moment
    // longer.
    waitFor([&] { return weakCamera.expired(); });
    EXPECT_TRUE(weakCamera.expired());
    EXPECT_TRUE(weakScreen.expired());
    // Generation stays on while one begin lacks its end, so false shows that the camera and the
    // saving screen have given back what they asked for.
    EXPECT_FALSE(UIDevice::currentDevice()->isGeneratingDeviceOrientationNotifications());
    // A turn after the camera has gone reaches nobody.
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    // The begin just above makes the device post this turn at all. Without it a forgotten listener
    // would stay silent and the turn would prove nothing.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
}

// Where a view's x axis points on screen, and whether its whole frame lies on the screen.
CGPoint screenDirection(const std::shared_ptr<UIView>& view) {
    // Null stands for the window. Subtracting the converted origin removes the view's position and
    // leaves its turn: a quarter turn clockwise gives (0, 1), because y grows downwards.
    const CGPoint o = view->convertPointToView(CGPoint{0, 0}, nullptr);
    const CGPoint x = view->convertPointToView(CGPoint{1, 0}, nullptr);
    return CGPoint{x.x - o.x, x.y - o.y};
}
bool wholeOnScreen(const std::shared_ptr<UIView>& view) {
    // Corners come from the bounds and are converted one by one, so turns of the view and of its
    // parents both count. A rectangle lies inside the screen when its four corners do.
    const CGRect b = view->bounds();
    for (CGPoint corner : {CGPoint{CGRectGetMinX(b), CGRectGetMinY(b)},
                           CGPoint{CGRectGetMaxX(b), CGRectGetMinY(b)},
                           CGPoint{CGRectGetMinX(b), CGRectGetMaxY(b)},
                           CGPoint{CGRectGetMaxX(b), CGRectGetMaxY(b)}}) {
        const CGPoint p = view->convertPointToView(corner, nullptr);
        // The hundredth of a point absorbs rounding in the turns: x = 320.005 still passes, 320.02
        // does not.
        if (p.x < -0.01f || p.x > 320.01f || p.y < -0.01f || p.y > 480.01f) return false;
    }
    return true;
}

// Works for a view turned by quarters, whose frame is again an upright box. A 320 x 480 view
// turned by 45 degrees would have a frame of about 566 x 566 and fail.
bool coversTheWindow(const std::shared_ptr<UIView>& view) {
    const CGRect f = view->frame();
    return near(f.origin.x, 0, 1e-3f) && near(f.origin.y, 0, 1e-3f) &&
           near(f.size.width, 320, 1e-3f) && near(f.size.height, 480, 1e-3f);
}
// Compared with a tolerance because the cosine of a quarter turn in floating point is a tiny
// number and not exactly 0.
bool sameDirection(CGPoint a, CGPoint b) { return near(a.x, b.x, 1e-3f) && near(a.y, b.y, 1e-3f); }

// The direction the text of a screen reading upright runs in, on screen.
CGPoint uprightDirection(UIDeviceOrientation o) {
    switch (o) {
        case UIDeviceOrientationPortraitUpsideDown:
            return {-1, 0};
        case UIDeviceOrientationLandscapeLeft:
            // With the device's top edge to the left, the reader's right is the device's bottom
            // edge, which is +y on screen.
            return {0, 1};
        case UIDeviceOrientationLandscapeRight:
            return {0, -1};
        default:
            // Portrait ends here, as does a value with no turn of its own, such as face up.
            return {1, 0};
    }
}

TEST_F(CameraSavingScreenOnScreen, ReadsUprightInEveryDeviceOrientationWithEitherLayout) {
    launch();
    // Up gives the landscape screen, right the portrait one; a camera that does not follow
    // the device gives either in any orientation.
    for (auto picture : {UIImageOrientationUp, UIImageOrientationRight}) {
        for (auto device : {UIDeviceOrientationPortrait, UIDeviceOrientationPortraitUpsideDown,
                            UIDeviceOrientationLandscapeLeft, UIDeviceOrientationLandscapeRight}) {
            SCOPED_TRACE(testing::Message() << "picture " << picture << ", device " << device);
            // The device turns before the picture is taken, so the screen has to come up already
            // turned. Turning while it is shown is tested separately.
            UIDevice::currentDevice()->setOrientation(device);
            stillCamera->setOrientation(picture);
            // expose() needs the round before to be over. A shutter still off here would mean that
            // its save had not finished.
            ASSERT_TRUE(camera->exposeButton()->isEnabled());
            camera->expose();
            ASSERT_TRUE(waitForSavingScreen());
            auto screen = camera->exploding()->view();
            EXPECT_TRUE(coversTheWindow(screen));
            // The parts are looked at instead of the screen's own transform, which depends on the
            // layout as well as on the device.
            for (const char* name : {"savingLabel", "savingDetail", "savingPanel"}) {
                auto part = screen->findDescendantOfTypeNamed<UIView>(name);
                ASSERT_TRUE(part) << name;
                const CGPoint along = screenDirection(part);
                const CGPoint upright = uprightDirection(device);
                EXPECT_TRUE(sameDirection(along, upright))
                    << name << " runs along " << along.x << ", " << along.y;
            }
            // Direction alone would accept a panel that reads upright but hangs over an edge, for
            // example after a turn about the wrong point.
            EXPECT_TRUE(wholeOnScreen(screen->findDescendantOfTypeNamed<UIView>("savingPanel")));
            // One second covers the rest of the save, the dismissal and the 0.2 s until the
            // shutter is back, so the next round starts clean.
            advance(1.0);
            ASSERT_FALSE(camera->modalViewController());
        }
    }
}

TEST_F(CameraSavingScreenOnScreen, TurnsWithTheDeviceWhileShownAndStopsListeningWhenGone) {
    launch();
    stillCamera->setOrientation(UIImageOrientationUp);
    camera->expose();
    ASSERT_TRUE(waitForSavingScreen());
    auto saving = camera->exploding();
    auto screen = saving->view();
    auto label = screen->findDescendantOfTypeNamed<UIView>("savingLabel");
    // Drops the records of the screen sliding in, so that what is counted below comes from the
    // turn.
    platform::AnimationLog::shared().clear();
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeRight);
    // The view's transform has its final value as soon as the turn is reported. The animation
    // concerns what is drawn, so no time needs to pass before measuring.
    CGPoint along = screenDirection(label);
    EXPECT_TRUE(sameDirection(along, {0, -1}));
    EXPECT_TRUE(coversTheWindow(screen));
    auto turns = platform::AnimationLog::shared().recordsFor(screen.get(),
                                                             platform::AnimatedProperty::Transform);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_DOUBLE_EQ(turns[0].duration, ExplodingViewController::kTurnDuration);
    // Face up keeps the last turn.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationFaceUp);
    along = screenDirection(label);
    EXPECT_TRUE(sameDirection(along, {0, -1}));
    // Held upright, the landscape layout's middle shows upright in the portrait screen.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
    along = screenDirection(label);
    EXPECT_TRUE(sameDirection(along, {1, 0}));
    EXPECT_TRUE(coversTheWindow(screen));
    advance(1.0);
    ASSERT_FALSE(camera->modalViewController());
    // Gone from the screen, it follows the device no more.
    const CGAffineTransform kept = screen->transform();
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    // The test still owns the controller and its view, so a listener left behind would show up
    // here as a changed transform.
    EXPECT_TRUE(sameTransform(screen->transform(), kept));
}

}  // namespace

namespace {

// The app is not launched through the fixture: the test loads its own layout and starts the
// delegate by hand.
class CameraWithoutOverlay : public CameraScreen {};

// A main layout that connects none of the overlay: every action still runs, nothing crashes,
// and the photo is still saved.
TEST_F(CameraWithoutOverlay, EveryActionRunsWithNothingConnected) {
    // The window and the camera are the two outlets set. The camera gets no buttons, mask, flash
    // or settings screen, so its actions have to cope with null outlets.
    auto loaded = platform::Layout::loadString(R"({
        "objects": [
            {"class": "VexiloAppDelegate", "id": "delegate",
             "outlets": {"window": "window", "camera": "camera"}},
            {"class": "UIWindow", "id": "window"},
            {"class": "VXImagePickerController", "id": "camera"}
        ],
        "applicationDelegate": "delegate"})",
                                               "bare.json");
    ASSERT_FALSE(loaded.isError()) << loaded.error().message();
    auto delegate =
        std::dynamic_pointer_cast<VexiloAppDelegate>(loaded.value().applicationDelegate());
    ASSERT_TRUE(delegate);
    delegate->applicationDidFinishLaunching(UIApplication::sharedApplication());
    auto bare = delegate->camera();
    window = delegate->window();
    ASSERT_TRUE(bare->isViewLoaded());
    bare->constructOverlay();
    bare->settings();
    bare->tapImageView(nullptr, 1);
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    bare->expose();
    // The shot is counted although there is no shutter button to switch off: the count does not
    // depend on the overlay.
    EXPECT_EQ(bare->exposuresBuffered(), 1);
    settle();
    advance(0.2);
    EXPECT_EQ(bare->exposuresBuffered(), 0);
    EXPECT_EQ(albumPhotos().size(), 1u);
    bare->roll();
    ASSERT_TRUE(bare->rollPicker());
    bare->bringNavBarToFront();
    // A cancel that names no picker must still dismiss the roll. The half second after it gives
    // the dismissal time to finish.
    bare->imagePickerControllerDidCancel(nullptr);
    advance(0.5);
    EXPECT_FALSE(bare->rollPicker());
}

}  // namespace
