/*
 * Drives the camera screen from a shutter tap to the stored photo and checks what happens at each
 * moment between. Time moves when a test calls advance() or loop().runUntil(), so delays are
 * checked just before and at their end. A usual shot goes through waitForSavingScreen(), then
 * settle() for the write, then another 0.2 s before the shutter comes back. The fake still camera
 * counts captures and can hold its answers back, the hooks record when ads are hidden and shown,
 * and the shared animation log tells what moved. Later tests cover the overlay, taps on the
 * viewfinder, the turning icons and the settings flip.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "app/Preferences.h"
#include "app/SaveFailedAlert.h"
#include "app/SettingsViewController.h"
#include "app/UIImage-Scale.h"
#include "tests/app/CameraTestSupport.h"

using namespace camera_test;

namespace {

// Launches the camera in SetUp, so a test body starts with the screen up and whatever it stores or
// turns comes after the launch. A test that needs a state from before the launch cannot use this
// fixture.
class CameraShutter : public CameraScreen {
protected:
    void SetUp() override {
        CameraScreen::SetUp();
        launch();
    }
    // The idle state: no shot counted and both buttons on. Tests call it at the start and again
    // after a save, where a count that was lowered twice or not at all shows up as a number other
    // than 0.
    void expectReady() {
        EXPECT_EQ(camera->exposuresBuffered(), 0);
        EXPECT_TRUE(camera->exposeButton()->isEnabled());
        EXPECT_TRUE(camera->rollButton()->isEnabled());
    }
};

TEST_F(CameraShutter, TheRoadOfOnePhotoWithItsMoments) {
    expectReady();
    // Emptied so that the flash records counted below can only come from this tap.
    platform::AnimationLog::shared().clear();
    // Read before the tap, because the flash must start at this very moment and the later times
    // are offsets from it.
    const double shutter = now();
    tap(camera->exposeButton());

    // The shutter: both buttons off, one shot counted, a full flash fading over 0.5 s.
    EXPECT_EQ(stillCamera->captures, 1);
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    EXPECT_FALSE(camera->rollButton()->isEnabled());
    auto flashes = platform::AnimationLog::shared().recordsFor(camera->flash().get(),
                                                               platform::AnimatedProperty::Alpha);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(std::get<CGFloat>(flashes[0].from), 1.0f);
    EXPECT_EQ(std::get<CGFloat>(flashes[0].to), 0.0f);
    EXPECT_DOUBLE_EQ(flashes[0].duration, 0.5);
    EXPECT_DOUBLE_EQ(flashes[0].start, shutter);
    // The view's own alpha is at its final value at once; the fade exists only in the presentation
    // state, which is worked out for a given time. That is why 0 here and 1 at the shutter are
    // both right.
    EXPECT_EQ(camera->flash()->alpha(), 0.0f);
    // On screen: full at the shutter, fading, gone half a second later.
    EXPECT_EQ(camera->flash()->presentationState(shutter).alpha, 1.0f);
    // Halfway through the fade only a value strictly between the ends is asked for, so the test
    // holds for a linear fade and for an eased one.
    const CGFloat midway = camera->flash()->presentationState(shutter + 0.25).alpha;
    EXPECT_GT(midway, 0.0f);
    EXPECT_LT(midway, 1.0f);
    EXPECT_EQ(camera->flash()->presentationState(shutter + 0.5).alpha, 0.0f);

    // The picture arrives: saving screen up, the hook before it, the write under way.
    std::vector<bool> savingScreenShownAtHide;
    // Notes, at the moment of each hideAds, whether a modal screen was already up. Looking after
    // the wait would be too late, since the screen is there by then.
    hooks->onHook = [&](const std::string& hook) {
        if (hook == "hideAds")
            savingScreenShownAtHide.push_back(camera->modalViewController() != nullptr);
    };
    ASSERT_TRUE(waitForSavingScreen());
    ASSERT_TRUE(camera->exploding());
    EXPECT_EQ(hooks->count("hideAds"), 1);
    // One entry, and it is false: the hook ran exactly once and before the screen was presented. A
    // second call would make the vector longer and fail here too.
    EXPECT_EQ(savingScreenShownAtHide, std::vector<bool>{false});
    // Presented with animation: it slides up over the camera.
    EXPECT_FALSE(
        platform::AnimationLog::shared()
            .recordsFor(camera->exploding()->view().get(), platform::AnimatedProperty::Center)
            .empty());

    // The album reports: screen away, ads back, the shutter still off for 0.2 s.
    settle();
    EXPECT_FALSE(camera->modalViewController());
    EXPECT_EQ(hooks->count("showAds"), 1);
    EXPECT_EQ(camera->view()->superview(), window);
    // The save has just been reported, so the 0.2 s delay is measured from here: still off at
    // 0.19, back at 0.2. The shot stays counted until that moment.
    const double saved = now();
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    loop().runUntil(saved + 0.19);
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    loop().runUntil(saved + 0.2);
    expectReady();

    // One photo, enlarged by √2 per side: 40 x 30 -> 57 x 42 (rounded to whole pixels).
    auto photos = albumPhotos();
    ASSERT_EQ(photos.size(), 1u);
    auto stored = UIImage::imageWithContentsOfFile(photos[0]);
    ASSERT_TRUE(stored);
    // Turned right, the 40 x 30 picture measures 30 x 40. Times √2 that is 42.43 x 56.57, so the
    // stored photo is 42 wide and 57 high.
    const CGSize expected = supersizedSize(CGSize{30, 40});  // delivered turned right
    EXPECT_EQ(stored->size().width, std::round(expected.width));
    EXPECT_EQ(stored->size().height, std::round(expected.height));
    // Compares the whole list, so an additional hook or a changed order fails even where the
    // separate counts would still be right.
    EXPECT_EQ(hooks->events, (std::vector<std::string>{"prepareForAd", "hideAds", "showAds"}));
}

// Taps at each stage of a save: before the picture is back, with the saving screen up, and in the
// 0.2 s after it has gone. The button is off in all of them, so one capture and one stored photo
// remain.
TEST_F(CameraShutter, ASecondShutterWhileTheFirstIsSavedTakesNothing) {
    // Both taps come before the first picture is back, then more while it is saved.
    tap(camera->exposeButton());
    tap(camera->exposeButton());
    EXPECT_EQ(stillCamera->captures, 1);
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    ASSERT_TRUE(waitForSavingScreen());
    tap(camera->exposeButton());
    settle();
    // The write is done but the delay is not, so this tap still meets a disabled button.
    tap(camera->exposeButton());
    EXPECT_EQ(stillCamera->captures, 1);
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    advance(0.2);
    expectReady();
    EXPECT_EQ(albumPhotos().size(), 1u);
}

// Sends one picture of each orientation through a full save and checks which of the two layouts
// the saving screen takes. The mirrored cases matter most: an up-mirrored picture gets the
// portrait layout although the plain one gets landscape.
TEST_F(CameraShutter, TheSavingScreenFollowsThePicturesOrientation) {
    // Up and down are landscape pictures; left, right and every mirrored one are portrait.
    const struct {
        UIImageOrientation orientation;
        bool landscape;
    } cases[] = {{UIImageOrientationUp, true},
                 {UIImageOrientationDown, true},
                 {UIImageOrientationLeft, false},
                 {UIImageOrientationRight, false},
                 {UIImageOrientationUpMirrored, false},
                 {UIImageOrientationDownMirrored, false},
                 {UIImageOrientationLeftMirrored, false},
                 {UIImageOrientationRightMirrored, false}};
    // Weak, so that the test does not itself keep an old saving screen alive and spoil the check
    // below.
    std::weak_ptr<ExplodingViewController> previous;
    for (auto c : cases) {
        SCOPED_TRACE(c.orientation);
        stillCamera->setOrientation(c.orientation);
        camera->expose();
        ASSERT_TRUE(waitForSavingScreen());
        auto screen = camera->exploding();
        ASSERT_TRUE(screen);
        EXPECT_EQ(camera->modalViewController(), screen);
        EXPECT_EQ(screen->isLandscape(), c.landscape);
        EXPECT_EQ(screen->layoutName(), c.landscape ? "LandscapeExplodingViewController"
                                                    : "PortraitExplodingViewController");
        EXPECT_TRUE(screen->view()->isDescendantOfView(window.get()));
        // The saving screen slides up over the camera, which stays underneath meanwhile.
        EXPECT_EQ(window->subviews().back(), screen->view());
        // Drops the test's own reference before time goes on. On the first pass the weak pointer
        // is still empty and counts as expired; from the second pass on, the check asks whether
        // the previous round's screen has been released.
        screen.reset();
        // The next picture's screen replaces the last one: never two at a time.
        EXPECT_TRUE(previous.expired());
        settle();
        previous = camera->exploding();
        // Lets the 0.2 s delay pass, so that the next expose() starts with nothing counted.
        advance(0.2);
        EXPECT_EQ(camera->exposuresBuffered(), 0);
    }
    // One photo for each row, so no save was skipped and none wrote over another.
    EXPECT_EQ(albumPhotos().size(), std::size(cases));
}

// Calls expose() directly, since a second tap would meet a disabled button and the count could not
// reach 2. No time passes in between, so only the calls to enableRoll() lower the count: 2, then 1
// with the shutter back, then 0 with the roll back as well.
TEST_F(CameraShutter, TheRollButtonComesBackOnlyWhenEveryShotIsSaved) {
    camera->expose();
    camera->expose();
    EXPECT_EQ(camera->exposuresBuffered(), 2);
    camera->enableRoll();
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    EXPECT_TRUE(camera->exposeButton()->isEnabled());
    EXPECT_FALSE(camera->rollButton()->isEnabled());
    camera->enableRoll();
    EXPECT_EQ(camera->exposuresBuffered(), 0);
    EXPECT_TRUE(camera->rollButton()->isEnabled());
}

TEST_F(CameraShutter, ThePictureIsSavedAsItIsWhenItCannotBeEnlarged) {
    // 10 x 10 pixels at a tiny scale display as 10000 x 10000 points: the enlargement would
    // pass the pixel limit and gives nothing.
    auto huge = UIImage::imageWithCGImage(greyPicture(10, 10), 0.001f, UIImageOrientationUp);
    ASSERT_FALSE(supersize(*huge));
    // Keeps back the camera's own picture, so the one reported by hand below is the only one to be
    // saved.
    stillCamera->holdCaptures = true;
    camera->expose();
    // Reports the oversized picture as if it answered the shot just taken. The count then belongs
    // to this picture, and it must be back at 0 at the end.
    camera->imagePickerController(camera,
                                  NSDictionary{{UIImagePickerControllerOriginalImage, huge}});
    ASSERT_TRUE(waitForSavingScreen());
    EXPECT_TRUE(camera->exploding()->isLandscape());
    EXPECT_EQ(camera->modalViewController(), camera->exploding());
    EXPECT_EQ(hooks->count("hideAds"), 1);
    // The camera's own shot never arrives.
    for (auto& held : stillCamera->held) held(platform::Error("held by the test"));
    stillCamera->held.clear();
    settle();
    EXPECT_FALSE(camera->modalViewController());
    EXPECT_EQ(hooks->count("showAds"), 1);
    advance(0.2);
    expectReady();
    auto photos = albumPhotos();
    ASSERT_EQ(photos.size(), 1u);
    auto stored = UIImage::imageWithContentsOfFile(photos[0]);
    ASSERT_TRUE(stored);
    // Reads pixels, not points: 10 x 10 is the size that went in, so nothing was enlarged on the
    // way.
    EXPECT_EQ(stored->CGImage()->width(), 10);
    EXPECT_EQ(stored->CGImage()->height(), 10);
    // Said on the viewfinder, for a few seconds: the photo is not twice the picture's size.
    auto notice = camera->cameraNoticeLabel();
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), "Too large to enlarge: saved at 10 x 10");
    // Uses the controller's own constant, so the test stays right if the notice is given another
    // length.
    advance(VXImagePickerController::kSavedAsTakenSeconds);
    EXPECT_TRUE(notice->isHidden());
}

// The counterpart of the test before: after an ordinary save the notice label exists but stays
// hidden.
TEST_F(CameraShutter, APictureThatIsEnlargedSaysNothing) {
    tap(camera->exposeButton());
    ASSERT_TRUE(waitForSavingScreen());
    settle();
    advance(0.2);
    expectReady();
    EXPECT_TRUE(camera->cameraNoticeLabel()->isHidden());
}

TEST_F(CameraShutter, APickingReportWithoutAPictureGivesTheShutterBack) {
    stillCamera->holdCaptures = true;
    camera->expose();
    // The shot's report carries nothing to save.
    camera->imagePickerController(camera, NSDictionary{});
    for (auto& held : stillCamera->held) held(platform::Error("held by the test"));
    stillCamera->held.clear();
    settle();
    EXPECT_FALSE(camera->exploding());
    // A report without a picture brings up no saving screen, yet the shutter still waits its 0.2
    // s: off here, back after the advance.
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    advance(0.2);
    expectReady();
    EXPECT_TRUE(albumPhotos().empty());
}

// No expose() has raised the count here, so the report has to raise it itself. Otherwise the end
// of the save would take it from 0 to -1 and the count would be wrong from then on.
TEST_F(CameraShutter, APictureNobodyAskedForIsSavedAndLeavesTheCountsRight) {
    // From a camera picker other than the controller, with no shot of its own waiting.
    auto stranger = UIImagePickerController::create();
    stranger->setSourceType(UIImagePickerControllerSourceTypeCamera);
    const NSDictionary info{
        {UIImagePickerControllerOriginalImage, UIImage::imageWithCGImage(greyPicture(40, 30))}};
    camera->imagePickerController(stranger, info);
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    EXPECT_FALSE(camera->rollButton()->isEnabled());
    ASSERT_TRUE(waitForSavingScreen());
    settle();
    advance(0.2);
    expectReady();
    EXPECT_EQ(albumPhotos().size(), 1u);
    // And a report from nobody changes nothing.
    camera->imagePickerController(nullptr, info);
    settle();
    advance(0.2);
    expectReady();
    EXPECT_EQ(albumPhotos().size(), 1u);
}

TEST_F(CameraShutter, AShotWhosePictureNeverComesGivesTheShutterBack) {
    // The camera fails without a word: after five seconds the shot is given up.
    stillCamera->holdCaptures = true;
    const double shutter = now();
    camera->expose();
    // The limit is measured from the shutter: still waiting at 4.9 s, given up at 5 s, when count
    // and buttons are back at once.
    loop().runUntil(shutter + 4.9);
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    loop().runUntil(shutter + 5);
    expectReady();

    // A picture that still comes later is saved all the same, and counted while it is.
    ASSERT_EQ(stillCamera->held.size(), 1u);
    // Moved out before the list is cleared, so the callback survives and can be called late.
    auto late = std::move(stillCamera->held.front());
    stillCamera->held.clear();
    late(platform::CameraFrame{greyPicture(40, 30), UIImageOrientationRight});
    ASSERT_TRUE(waitForSavingScreen());
    // Giving up had already lowered the count to 0, so the late picture counts anew and turns both
    // buttons off again while it is saved.
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    EXPECT_FALSE(camera->rollButton()->isEnabled());
    settle();
    advance(0.2);
    expectReady();
    EXPECT_EQ(albumPhotos().size(), 1u);
    // A picture that comes in time leaves no watchdog behind.
    stillCamera->holdCaptures = false;
    camera->expose();
    settle();
    // Goes past the five seconds. A watchdog left running would fire in this stretch, with its
    // shot long since saved, and could upset the count.
    advance(6);
    expectReady();
    EXPECT_EQ(albumPhotos().size(), 2u);
}

// Makes a write fail, then repairs the album and tries again from the alert. It checks that the
// failure gives the shutter back like a success, and that the retry uses the picture already
// taken.
TEST_F(CameraShutter, AFailedWriteIsReportedAndCanBeTriedAgain) {
    // A file where the album folder should be: the folder cannot be made.
    const std::string blocked = albumDirectory + "-blocked";
    {
        std::FILE* f = std::fopen(blocked.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    // The album path runs through a regular file, so creating the directory fails whatever rights
    // the test runs with.
    platform::MediaConfiguration::setAlbumDirectory(blocked + "/album");

    tap(camera->exposeButton());
    settle();
    EXPECT_FALSE(camera->modalViewController()) << "the saving screen goes away first";
    EXPECT_EQ(hooks->count("showAds"), 1);
    auto alert = camera->saveFailedAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isDescendantOfView(window.get()));
    EXPECT_EQ(window->subviews().back(), alert) << "the alert is in front";
    EXPECT_FALSE(alert->message().empty());
    // The message has to name the path, so the user can tell which folder is the trouble.
    EXPECT_NE(alert->message().find(blocked), std::string::npos) << alert->message();
    ASSERT_TRUE(alert->tryAgainButton());
    EXPECT_EQ(alert->tryAgainButton()->currentTitle(), "Try Again");
    EXPECT_EQ(alert->tryAgainButton()->name(), "Try Again");
    EXPECT_EQ(alert->okButton()->currentTitle(), "OK");
    EXPECT_EQ(alert->okButton()->name(), "OK");

    // The shutter comes back as after a save.
    advance(0.2);
    expectReady();

    // Try again, with the album writable now: the same picture goes through the saving screen.
    platform::MediaConfiguration::setAlbumDirectory(albumDirectory);
    // Kept before the tap, to compare with the stored file at the end.
    const auto picture = alert->image();
    ASSERT_TRUE(picture);
    tap(alert->tryAgainButton());
    EXPECT_FALSE(alert->isDescendantOfView(window.get()));
    EXPECT_EQ(stillCamera->captures, 1) << "no new picture is taken";
    EXPECT_EQ(camera->modalViewController(), camera->exploding());
    // The picture was delivered turned right, and the retry still picks the portrait layout for
    // it.
    EXPECT_FALSE(camera->exploding()->isLandscape());
    EXPECT_FALSE(camera->exposeButton()->isEnabled());
    EXPECT_EQ(camera->exposuresBuffered(), 1);
    settle();
    EXPECT_FALSE(camera->saveFailedAlert());
    advance(0.2);
    expectReady();
    auto photos = albumPhotos();
    ASSERT_EQ(photos.size(), 1u);
    auto stored = UIImage::imageWithContentsOfFile(photos[0]);
    ASSERT_TRUE(stored);
    // The stored size equals the alert's picture exactly. If the retry enlarged it once more, each
    // side would come out √2 times longer.
    EXPECT_EQ(stored->size().width, picture->size().width);
    EXPECT_EQ(stored->size().height, picture->size().height);
}

TEST_F(CameraShutter, OKLeavesTheFailedPhotoAlone) {
    // /proc accepts no new directories, so the album cannot be made there and the save fails.
    platform::MediaConfiguration::setAlbumDirectory("/proc/snapora-no-album");
    camera->expose();
    settle();
    auto alert = camera->saveFailedAlert();
    ASSERT_TRUE(alert);
    tap(alert->okButton());
    EXPECT_FALSE(camera->saveFailedAlert());
    advance(0.2);
    expectReady();
    EXPECT_FALSE(camera->modalViewController());
    // Still one hideAds, from the first attempt: OK closes the alert without starting another
    // save.
    EXPECT_EQ(hooks->count("hideAds"), 1);
}

// The overlay

TEST_F(CameraShutter, TheOverlayShowsTheStoredAspectRatio) {
    // An absent value and 0 both give mask 4. The rows 1 and 20 are the ends of the range that has
    // a mask, and 21 and -3 lie just outside and below it, where the overlay has no image.
    const struct {
        std::optional<long> stored;
        const char* image;  // null: no image
    } cases[] = {{std::nullopt, "ratio_mask_04.png"},
                 {0, "ratio_mask_04.png"},
                 {7, "ratio_mask_07.png"},
                 {12, "ratio_mask_12.png"},
                 {1, "ratio_mask_01.png"},
                 {20, "ratio_mask_20.png"},
                 {21, nullptr},
                 {-3, nullptr}};
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (auto c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
        if (c.stored)
            defaults->setInteger(*c.stored, DEFAULT_ASPECT_RATIO);
        else
            defaults->removeObjectForKey(DEFAULT_ASPECT_RATIO);
        // Takes the old overlay away, so what is checked below was put there by
        // constructOverlay().
        camera->setCameraOverlayView(nullptr);
        camera->constructOverlay();
        auto image = camera->mask()->image();
        if (c.image) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->resourceName(), c.image);
        } else {
            EXPECT_FALSE(image);
        }
        EXPECT_EQ(camera->cameraOverlayView(), camera->cameraOverlay());
        EXPECT_FALSE(camera->showsCameraControls());
    }
}

TEST_F(CameraShutter, TheOverlayIsRebuiltWhenTheCameraComesBack) {
    NSUserDefaults::standardUserDefaults()->setInteger(9, DEFAULT_ASPECT_RATIO);
    // The new setting does not show yet: the overlay on screen was built at launch, when nothing
    // was stored. It takes the value 9 when it is built again after the save.
    EXPECT_EQ(camera->mask()->image()->resourceName(), "ratio_mask_04.png");
    camera->expose();
    settle();  // the saving screen came and went
    ASSERT_TRUE(camera->mask()->image());
    EXPECT_EQ(camera->mask()->image()->resourceName(), "ratio_mask_09.png");
}

// Screen-is-button mode

TEST_F(CameraShutter, TheViewfinderIsAShutterOnlyInScreenIsButtonMode) {
    // A shot needs both the mode and an enabled shutter. The last row taps twice and still expects
    // one shot, because quick taps in a row are reported together.
    const struct {
        bool screenIsButton;
        bool shutterEnabled;
        int taps;  // quick taps in a row
        int shots;
    } cases[] = {{false, true, 1, 0},
                 {false, true, 2, 0},
                 {true, false, 1, 0},
                 {true, true, 1, 1},
                 {true, true, 2, 1}};
    // The middle of the viewfinder, away from the buttons.
    const CGPoint viewfinder{160, 200};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenIsButton << c.shutterEnabled << c.taps);
        NSUserDefaults::standardUserDefaults()->setBool(c.screenIsButton, SCREEN_IS_BUTTON);
        camera->exposeButton()->setEnabled(c.shutterEnabled);
        const int before = stillCamera->captures;
        // Without this, taps from the row before could count towards this row's.
        window->resetTapCount();
        const double tapped = now();
        for (int i = 0; i < c.taps; ++i) tapAt(viewfinder);
        // Nothing may be captured until the 0.4 s for counting taps have passed, so the number is
        // read just before and right at that limit.
        loop().runUntil(tapped + 0.39);
        EXPECT_EQ(stillCamera->captures, before) << "reports wait for the tap count";
        loop().runUntil(tapped + 0.4);
        EXPECT_EQ(stillCamera->captures - before, c.shots);
        EXPECT_EQ(camera->exposuresBuffered(), c.shots);
        settle();
        advance(0.3);
        // Undoes the row that switched the button off by hand; there no shot was taken whose end
        // would switch it on.
        camera->exposeButton()->setEnabled(true);
        EXPECT_EQ(camera->exposuresBuffered(), 0);
        advance(1);
    }
}

// Icon turning

std::vector<std::shared_ptr<UIImageView>> icons(const VXImagePickerController& camera) {
    // The images inside the buttons are what turns, not the buttons. Tests rely on the order: 0 is
    // the roll, 1 the shutter.
    return {camera.rollButton()->imageView(), camera.exposeButton()->imageView(),
            camera.settingsButton()->imageView()};
}

// Checks each device orientation for the angle and the timing of the turn. The orientations
// without an angle must leave the icons untouched and log no animation at all.
TEST_F(CameraShutter, IconsTurnWithTheDevice) {
    constexpr auto pi = std::numbers::pi_v<CGFloat>;
    const struct {
        UIDeviceOrientation orientation;
        std::optional<CGFloat> angle;  // none: the icons stay as they were
    } cases[] = {
        {UIDeviceOrientationPortrait, 0},           {UIDeviceOrientationPortraitUpsideDown, pi},
        {UIDeviceOrientationLandscapeLeft, pi / 2}, {UIDeviceOrientationLandscapeRight, -pi / 2},
        {UIDeviceOrientationUnknown, std::nullopt}, {UIDeviceOrientationFaceUp, std::nullopt},
        {UIDeviceOrientationFaceDown, std::nullopt}};
    auto device = UIDevice::currentDevice();
    for (auto c : cases) {
        SCOPED_TRACE(c.orientation);
        // Start from a known turn that differs from the case's.
        const auto start = c.orientation == UIDeviceOrientationPortraitUpsideDown
                               ? UIDeviceOrientationLandscapeLeft
                               : UIDeviceOrientationPortraitUpsideDown;
        device->setOrientation(start);
        const auto before = icons(*camera)[0]->transform();
        // Cleared after the starting turn, which logs animations of its own that would make the
        // count below 2.
        platform::AnimationLog::shared().clear();
        const double turned = now();
        device->setOrientation(c.orientation);
        for (auto& icon : icons(*camera)) {
            auto records = platform::AnimationLog::shared().recordsFor(
                icon.get(), platform::AnimatedProperty::Transform);
            if (!c.angle) {
                EXPECT_TRUE(sameTransform(icon->transform(), before));
                EXPECT_TRUE(platform::AnimationLog::shared().records().empty());
                // These rows hold no angle, so the checks that read it must not be reached.
                continue;
            }
            EXPECT_TRUE(sameTransform(icon->transform(), CGAffineTransformMakeRotation(*c.angle)));
            ASSERT_EQ(records.size(), 1u);
            EXPECT_DOUBLE_EQ(records[0].duration, 0.2);
            EXPECT_DOUBLE_EQ(records[0].start, turned);
        }
        // The buttons themselves never turn.
        EXPECT_TRUE(CGAffineTransformIsIdentity(camera->exposeButton()->transform()));
        // Longer than the 0.2 s turn, so the next row does not start in the middle of one.
        loop().runUntil(now() + 0.3);
    }
}

// Two turns with no time between them. Left is π/2 and right is -π/2; if the second were added to
// the first the icons would end at 0, but they must end at -π/2.
TEST_F(CameraShutter, TurnsStartFromTheIdentity) {
    auto device = UIDevice::currentDevice();
    device->setOrientation(UIDeviceOrientationLandscapeLeft);
    device->setOrientation(UIDeviceOrientationLandscapeRight);
    for (auto& icon : icons(*camera))
        EXPECT_TRUE(sameTransform(icon->transform(),
                                  CGAffineTransformMakeRotation(-std::numbers::pi_v<CGFloat> / 2)));
}

// Turns the device while the saving screen covers the camera, then once more when it has gone.
// Only the second turn may reach the icons through a notification of its own.
TEST_F(CameraShutter, NoTurnReachesTheIconsWhileTheSavingScreenIsShown) {
    auto device = UIDevice::currentDevice();
    camera->expose();
    ASSERT_TRUE(waitForSavingScreen());
    ASSERT_EQ(camera->modalViewController(), camera->exploding());
    platform::AnimationLog::shared().clear();
    device->setOrientation(UIDeviceOrientationLandscapeLeft);
    for (auto& icon : icons(*camera)) EXPECT_TRUE(CGAffineTransformIsIdentity(icon->transform()));
    EXPECT_TRUE(platform::AnimationLog::shared().recordsFor(icons(*camera)[1].get()).empty());
    // Back on screen, turns arrive again; the generator calls stayed balanced.
    settle();
    EXPECT_TRUE(device->isGeneratingDeviceOrientationNotifications());
    device->setOrientation(UIDeviceOrientationLandscapeRight);
    EXPECT_TRUE(sameTransform(icons(*camera)[1]->transform(),
                              CGAffineTransformMakeRotation(-std::numbers::pi_v<CGFloat> / 2)));
    // Generating stops only when each begin has met its end. A begin too many, left over from
    // going behind the saving screen and back, would keep it on here.
    camera->view()->removeFromSuperview();
    EXPECT_FALSE(device->isGeneratingDeviceOrientationNotifications());
}

TEST_F(CameraShutter, IconsMeetTheDeviceWhenTheCameraComesBack) {
    constexpr auto pi = std::numbers::pi_v<CGFloat>;
    // Each row turns the device while the saving screen covers the camera; face up keeps the
    // row before's turn.
    const struct {
        UIDeviceOrientation turn;
        CGFloat angle;
    } cases[] = {{UIDeviceOrientationLandscapeLeft, pi / 2},
                 {UIDeviceOrientationPortraitUpsideDown, pi},
                 {UIDeviceOrientationFaceUp, pi},
                 {UIDeviceOrientationLandscapeRight, -pi / 2},
                 {UIDeviceOrientationPortrait, 0}};
    auto device = UIDevice::currentDevice();
    // Each pass carries on from the turn the last one ended with, so the order of the rows
    // matters.
    for (auto c : cases) {
        SCOPED_TRACE(c.turn);
        ASSERT_TRUE(camera->exposeButton()->isEnabled());
        camera->expose();
        ASSERT_TRUE(waitForSavingScreen());
        const auto before = icons(*camera)[0]->transform();
        device->setOrientation(c.turn);
        // Nothing moves while the camera is covered; the new angle is taken over when it comes
        // back.
        EXPECT_TRUE(sameTransform(icons(*camera)[0]->transform(), before));
        // Long enough for the save and the 0.2 s after it, so the next row finds the shutter
        // enabled.
        advance(1.0);
        ASSERT_FALSE(camera->modalViewController());
        for (auto& icon : icons(*camera))
            EXPECT_TRUE(sameTransform(icon->transform(), CGAffineTransformMakeRotation(c.angle)));
    }
}

// Leaves the launch to the test, because the device has to be turned before the camera screen is
// built.
class CameraLaunchedTurned : public CameraScreen {};

TEST_F(CameraLaunchedTurned, IconsStartInTheOrientationTheDeviceIsHeldIn) {
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeRight);
    launch();
    for (auto& icon : icons(*camera)) {
        EXPECT_TRUE(sameTransform(icon->transform(),
                                  CGAffineTransformMakeRotation(-std::numbers::pi_v<CGFloat> / 2)));
        // Already turned when the screen first shows, not turning in front of the user.
        EXPECT_TRUE(platform::AnimationLog::shared()
                        .recordsFor(icon.get(), platform::AnimatedProperty::Transform)
                        .empty());
    }
}

// Settings flip

TEST_F(CameraShutter, SettingsFlipInFromTheLeftOverTheWholeScreen) {
    auto settingsView = camera->settingsViewController()->view();
    // A value other than 1, so the check for full alpha below proves that opening the settings
    // resets it.
    settingsView->setAlpha(0.3f);
    platform::AnimationLog::shared().clear();
    const double flipped = now();
    tap(camera->settingsButton());
    EXPECT_EQ(hooks->count("hideAds"), 1);
    EXPECT_EQ(settingsView->superview(), window);
    EXPECT_EQ(window->subviews().back(), settingsView);
    EXPECT_EQ(settingsView->alpha(), 1.0f);
    auto transitions = platform::AnimationLog::shared().transitions();
    ASSERT_EQ(transitions.size(), 1u);
    // The transition's container is the window, so the whole screen flips and not just the
    // camera's view.
    EXPECT_EQ(transitions[0].container.lock(), window);
    EXPECT_EQ(transitions[0].transition, UIViewAnimationTransitionFlipFromLeft);
    EXPECT_DOUBLE_EQ(transitions[0].duration, 0.5);
    EXPECT_DOUBLE_EQ(transitions[0].start, flipped);
    EXPECT_TRUE(transitions[0].cache);
    // The camera stays underneath, on screen.
    EXPECT_EQ(camera->view()->superview(), window);
}

}  // namespace
