/*
 * Shows a photo viewer in a navigation stack on a test-driven clock and checks its bars, zoom,
 * rotation, action sheet, mail composer and the ways of leaving it. A typical test opens the
 * viewer with showViewer, acts by a tap, a pinch, an orientation change or a direct delegate call,
 * and moves time with advance where a result comes late. Animations are judged from the shared
 * AnimationLog, which has to be cleared after the setup and before the action, or earlier records
 * would be counted too. The device, the pasteboard and the mail service are likewise reached
 * through shared objects.
 */
#include <gtest/gtest.h>

#include <optional>

#include "ViewerTestSupport.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIToolbar.h"

using namespace viewer_test;

namespace {

// Narrows the shared log to one property of one view, matched by its address, so that animations
// of other views don't disturb the counts.
std::vector<platform::AnimationRecord> records(const std::shared_ptr<UIView>& view,
                                               platform::AnimatedProperty property) {
    return platform::AnimationLog::shared().recordsFor(view.get(), property);
}

}  // namespace

TEST_F(ViewerScreen, LayoutConnectsAScrollViewZoomingATapImageViewAndAToolbar) {
    showViewer(photo(64, 48));
    auto v = shown();
    ASSERT_TRUE(v->scrollView());
    ASSERT_TRUE(v->toolbar());
    // The cast proves the concrete class: a plain image view would satisfy imageView() but could
    // not report tap counts.
    auto tapView = std::dynamic_pointer_cast<TapImageView>(v->imageView());
    ASSERT_TRUE(tapView) << "the image view must count taps";
    EXPECT_EQ(tapView->superview(), v->scrollView());
    // The viewer is several delegates at once, and each base may sit at its own address within the
    // object; the cast picks the base that the delegate pointer refers to.
    EXPECT_EQ(tapView->delegate().get(), static_cast<TapImageViewDelegate*>(v.get()));
    EXPECT_EQ(v->scrollView()->delegate().get(), static_cast<UIScrollViewDelegate*>(v.get()));
    EXPECT_EQ(v->scrollView()->zoomView(), v->imageView());
    EXPECT_EQ(tapView->contentMode(), UIViewContentModeScaleAspectFit);
    EXPECT_TRUE(tapView->isUserInteractionEnabled());
    EXPECT_EQ(v->scrollView()->frame(), CGRectMake(0, 0, 320, 480));
    EXPECT_EQ(v->scrollView()->contentSize(), CGSizeMake(320, 480));
    // Top plus height gives the bottom edge, so the toolbar must end exactly at the foot of the
    // 480-point screen, whatever its height.
    EXPECT_EQ(v->toolbar()->frame().origin.y + v->toolbar()->frame().size.height, 480);

    // The toolbar's button sends "action" to the viewer.
    std::shared_ptr<UIBarButtonItem> actionItem;
    // Looked up by its action and not by its position, so other items in the toolbar don't matter.
    for (auto& item : v->toolbar()->items())
        if (item->action() == "action") actionItem = item;
    ASSERT_TRUE(actionItem);
    EXPECT_EQ(actionItem->target(), std::static_pointer_cast<Object>(v));
    // This name is what tapNamed("action") searches for in the tests below.
    EXPECT_EQ(actionItem->viewName(), "action");

    // The camera button at the right of the viewer's navigation item.
    auto camera = v->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->systemItem(), UIBarButtonSystemItemCamera);
    EXPECT_EQ(camera->action(), "camera");
    EXPECT_EQ(camera->target(), std::static_pointer_cast<Object>(v));
}

TEST_F(ViewerScreen, SingleTapsFadeBothBarsOutAndInOverAFifthOfASecond) {
    showViewer(photo(64, 48));
    auto v = shown();
    auto bar = picker->navigationBar();
    // Cleared after the viewer has opened, so that the fades counted below come from the tap
    // alone.
    platform::AnimationLog::shared().clear();

    tapNamed("imageView");
    // The two steps straddle the 0.4 s limit: at 0.39 s the tap could still become a double, at
    // 0.41 s it has been reported as single.
    advance(0.39);
    EXPECT_EQ(bar->alpha(), 1.0f) << "a single tap is reported 0.4 s after its touch-down";
    advance(0.02);
    // The fade has barely begun, yet alpha() already reads its end value; the course of the fade
    // is visible only in the log.
    EXPECT_EQ(bar->alpha(), 0.0f);
    EXPECT_EQ(v->toolbar()->alpha(), 0.0f);
    for (auto view :
         {std::static_pointer_cast<UIView>(bar), std::static_pointer_cast<UIView>(v->toolbar())}) {
        auto fades = records(view, platform::AnimatedProperty::Alpha);
        ASSERT_EQ(fades.size(), 1u);
        EXPECT_DOUBLE_EQ(fades[0].duration, VXSlideshowViewController::kTapAnimationDuration);
        EXPECT_EQ(std::get<CGFloat>(fades[0].from), 1.0f);
        EXPECT_EQ(std::get<CGFloat>(fades[0].to), 0.0f);
    }

    // Hidden bars take no touches: the next tap lands on the photo and brings them back.
    advance(1.0);
    tapAt(middleOf(v->imageView()));
    advance(0.5);
    EXPECT_EQ(bar->alpha(), 1.0f);
    EXPECT_EQ(v->toolbar()->alpha(), 1.0f);
    // The two taps were more than a second apart, so they count as two singles and the double
    // tap's zoom reset stays out of it.
    EXPECT_EQ(v->scrollView()->zoomScale(), 1.0f);
}

TEST_F(ViewerScreen, TheNavigationBarAloneDecidesWhetherTheBarsAreShown) {
    struct Case {
        CGFloat navigationAlpha;
        CGFloat toolbarAlpha;
        CGFloat expected;  // both bars afterwards
    };
    // Only a navigation bar at exactly 0 brings the bars back; even 0.01 counts as shown and leads
    // to 0. The toolbar's own alpha has no say: with the navigation bar at 0, a toolbar at 0.7
    // still goes to 1, and both bars end up equal.
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f},  {0.5f, 0.0f, 0.0f},  // a partial alpha counts as shown
        {0.01f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.7f, 1.0f},
    };
    showViewer(photo(64, 48));
    auto v = shown();
    auto bar = picker->navigationBar();
    for (const auto& c : cases) {
        // Both alphas are set afresh for each row, so no row depends on the result of the one
        // before.
        bar->setAlpha(c.navigationAlpha);
        v->toolbar()->setAlpha(c.toolbarAlpha);
        // Calling the delegate method directly leaves out the tap delay, so the result can be read
        // at once.
        v->tapImageView(nullptr, 1);
        EXPECT_EQ(bar->alpha(), c.expected) << "bar " << c.navigationAlpha;
        EXPECT_EQ(v->toolbar()->alpha(), c.expected) << "bar " << c.navigationAlpha;
    }
}

TEST_F(ViewerScreen, DoubleTapResetsTheZoomWithoutTouchingTheBars) {
    showViewer(photo(64, 48));
    auto v = shown();
    v->scrollView()->setZoomScale(3.0f);
    ASSERT_EQ(v->scrollView()->zoomScale(), 3.0f);
    // Cleared after the zoom to 3 is set up, so that the single zoom record expected below can
    // only be the reset.
    platform::AnimationLog::shared().clear();

    const CGPoint p = middleOf(v->scrollView());
    tapAt(p);
    // The second tap follows after 0.1 s, well within the 0.4 s for which a single tap is held
    // back.
    advance(0.1);
    tapAt(p);
    // Long enough for a held-back single tap to be reported, so bars still at 1 prove that the
    // double tap cancelled it.
    advance(0.5);
    EXPECT_EQ(v->scrollView()->zoomScale(), 1.0f);
    EXPECT_EQ(picker->navigationBar()->alpha(), 1.0f) << "no single tap is heard in a double";
    EXPECT_EQ(v->toolbar()->alpha(), 1.0f);
    auto zooms = records(v->scrollView(), platform::AnimatedProperty::ZoomScale);
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_DOUBLE_EQ(zooms[0].duration, VXSlideshowViewController::kTapAnimationDuration);
    EXPECT_EQ(std::get<CGFloat>(zooms[0].from), 3.0f);
    EXPECT_EQ(std::get<CGFloat>(zooms[0].to), 1.0f);
    // The alpha alone could not tell an untouched bar from one that faded out and in again; the
    // empty log can.
    EXPECT_TRUE(records(picker->navigationBar(), platform::AnimatedProperty::Alpha).empty());
}

// Such a count must still close the animation block it opens. A block left open would take in
// whatever the next code changes, hence the check of isInAnimationBlock after the loop.
TEST_F(ViewerScreen, CountsOtherThanOneAndTwoOpenAnEmptyBlock) {
    showViewer(photo(64, 48));
    auto v = shown();
    // A zoom other than 1 makes a wrongly triggered reset visible.
    v->scrollView()->setZoomScale(2.0f);
    platform::AnimationLog::shared().clear();
    for (unsigned count : {0u, 3u, 4u}) v->tapImageView(nullptr, count);
    EXPECT_FALSE(UIView::isInAnimationBlock());
    EXPECT_EQ(v->scrollView()->zoomScale(), 2.0f);
    EXPECT_EQ(picker->navigationBar()->alpha(), 1.0f);
    EXPECT_TRUE(platform::AnimationLog::shared().records().empty());
}

TEST_F(ViewerScreen, PinchesZoomBetweenOneAndEight) {
    struct Case {
        CGFloat pinch;
        CGFloat zoom;
    };
    // Each pinch multiplies the zoom left by the row before: 1 x 2 = 2, 2 x 3 = 6, 6 x 4 = 24 held
    // at 8, 8 x 0.5 = 4, 4 x 0.01 = 0.04 raised to 1. The order of the rows therefore matters.
    const Case cases[] = {{2.0f, 2.0f}, {3.0f, 6.0f}, {4.0f, 8.0f}, {0.5f, 4.0f}, {0.01f, 1.0f}};
    showViewer(photo(64, 48));
    auto v = shown();
    for (const auto& c : cases) {
        ASSERT_TRUE(window->handlePinch(CGPointMake(160, 240), c.pinch));
        EXPECT_FLOAT_EQ(v->scrollView()->zoomScale(), c.zoom) << "pinch " << c.pinch;
        // With the photo upright, the transform's a is the zoom itself; once turned, it would be
        // the zoom times the cosine.
        EXPECT_FLOAT_EQ(v->imageView()->transform().a, c.zoom);
    }
}

TEST_F(ViewerScreen, ActionSheetRisesFromTheToolbarWithThreeButtons) {
    showViewer(photo(64, 48));
    tapNamed("action");
    auto sheetButton = topMostNamed(window, "Email Photo");
    ASSERT_TRUE(sheetButton);
    auto sheet = std::shared_ptr<UIActionSheet>();
    // Climbs from the button through its superviews until one is an action sheet; if none is, the
    // loop runs out at the top and sheet stays null.
    for (auto view = sheetButton->superview(); view && !sheet; view = view->superview())
        sheet = std::dynamic_pointer_cast<UIActionSheet>(view);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->title(), "");
    EXPECT_EQ(sheet->actionSheetStyle(), UIActionSheetStyleBlackTranslucent);
    EXPECT_EQ(sheet->delegate().get(), static_cast<UIActionSheetDelegate*>(shown().get()));
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Email Photo");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Copy to Clipboard");
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Cancel");
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    // An index of -1 means that no button is marked as destructive.
    EXPECT_EQ(sheet->destructiveButtonIndex(), -1);

    // Cancel: the sheet goes and nothing else happens.
    const long pasteboardChanges = UIPasteboard::generalPasteboard()->changeCount();
    tapNamed("Cancel");
    advance(1.0);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(shown()->modalViewController());
    EXPECT_EQ(UIPasteboard::generalPasteboard()->changeCount(), pasteboardChanges);
    EXPECT_FALSE(UIPasteboard::generalPasteboard()->image());
}

TEST_F(ViewerScreen, CopyPutsTheShownImageOnThePasteboard) {
    showViewer(photo(64, 48));
    tapNamed("action");
    tapNamed("Copy to Clipboard");
    advance(1.0);
    // Compares the image pointers, so it must be the very image on show and not a redrawn one.
    EXPECT_EQ(UIPasteboard::generalPasteboard()->image(), shown()->imageView()->image());
    EXPECT_FALSE(shown()->modalViewController());
}

TEST_F(ViewerScreen, EmailPhotoComposesTheShownPhotoAsAJPEGAttachment) {
    // The roll browser shows the album's picture reduced; the viewer mails what it shows.
    showViewer(photo(181, 136));
    tapNamed("action");
    tapNamed("Email Photo");
    advance(1.0);
    auto composer =
        std::dynamic_pointer_cast<MFMailComposeViewController>(shown()->modalViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->mailComposeDelegate().get(),
              static_cast<MFMailComposeViewControllerDelegate*>(shown().get()));
    const auto message = composer->message();
    EXPECT_EQ(message.body, "\n\nSent from my iPhone using Snapora");
    EXPECT_FALSE(message.bodyIsHTML);
    EXPECT_EQ(message.subject, "");
    EXPECT_TRUE(message.to.empty());
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].fileName, "photo.jpg");
    EXPECT_EQ(message.attachments[0].mimeType, "image/jpeg");
    // The attachment is decoded again to prove that it is a readable picture. JPEG is lossy, so
    // only the size is compared: 181 x 136, the size shown, neither scaled nor turned.
    auto decoded = platform::decodeImage(message.attachments[0].data);
    ASSERT_FALSE(decoded.isError()) << decoded.error().message();
    EXPECT_EQ(decoded.value().image->width(), 181);
    EXPECT_EQ(decoded.value().image->height(), 136);

    // However it ends, the composer goes and is released.
    std::weak_ptr<MFMailComposeViewController> gone = composer;
    // The test's own strong pointer has to go first, or it would keep the composer alive and gone
    // could never expire.
    composer.reset();
    tapNamed("Cancel");
    advance(1.0);
    EXPECT_FALSE(shown()->modalViewController());
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(shown()->view()->window()) << "the viewer is back on screen";
}

TEST_F(ViewerScreen, TheComposerCoveringTheViewerLeavesTheBrowsersBarsAlone) {
    showViewer(photo(64, 48));
    // Index 0 is the Email Photo button; the direct call spares the test the sheet.
    shown()->actionSheet(nullptr, 0);
    advance(1.0);
    ASSERT_TRUE(shown()->modalViewController());
    // The composer takes the viewer off the screen without popping it. Handling that as a
    // departure would send bringNavBarToFront and hide the picker's bar while the viewer is still
    // on the stack.
    EXPECT_TRUE(rollDelegate->events.empty());
    tapNamed("Cancel");
    advance(1.0);
    EXPECT_TRUE(rollDelegate->events.empty());
    EXPECT_FALSE(picker->navigationBar()->isHidden());
    EXPECT_TRUE(topMostNamed(window, "back")) << "the way back to the album is still there";
}

TEST_F(ViewerScreen, NoComposerWithoutMail) {
    // Mail is switched off before the viewer opens; the button is still tapped, and the tap must
    // then lead to no composer.
    platform::MailService::shared().setMailDisabled(true);
    showViewer(photo(64, 48));
    tapNamed("action");
    tapNamed("Email Photo");
    advance(1.0);
    EXPECT_FALSE(shown()->modalViewController());
}

TEST_F(ViewerScreen, AnEmptyViewerNeitherMailsNorClearsThePasteboard) {
    showViewer(nullptr);
    auto earlier = photo(8, 8);
    // An image is put on the pasteboard first, so that a copy of nothing would show up as the loss
    // of it.
    UIPasteboard::generalPasteboard()->setImage(earlier);
    shown()->actionSheet(nullptr, 1);
    EXPECT_EQ(UIPasteboard::generalPasteboard()->image(), earlier);
    shown()->actionSheet(nullptr, 0);
    EXPECT_FALSE(shown()->modalViewController());
    // 2 is the Cancel button, while -1 and 99 belong to no button; each must leave the pasteboard
    // and the screen alone.
    for (NSInteger index : {2L, -1L, 99L}) shown()->actionSheet(nullptr, index);
    EXPECT_EQ(UIPasteboard::generalPasteboard()->image(), earlier);
    EXPECT_FALSE(shown()->modalViewController());
}

TEST_F(ViewerScreen, TurnsThePhotoWithTheDeviceKeepingItsZoom) {
    struct Case {
        UIDeviceOrientation orientation;
        CGSize bounds;
        // Kept as cosine and sine because they appear directly in the matrix: a and d hold the
        // cosine, b the sine and c its negative, each times the zoom.
        CGFloat cos, sin;  // of the rotation
    };
    // 0, 5 and 6 keep whatever the previous row left.
    const Case cases[] = {
        {UIDeviceOrientationLandscapeLeft, {480, 320}, 0, 1},
        {UIDeviceOrientationFaceUp, {480, 320}, 0, 1},
        {UIDeviceOrientationPortraitUpsideDown, {320, 480}, -1, 0},
        {UIDeviceOrientationUnknown, {320, 480}, -1, 0},
        {UIDeviceOrientationLandscapeRight, {480, 320}, 0, -1},
        {UIDeviceOrientationFaceDown, {480, 320}, 0, -1},
        {UIDeviceOrientationPortrait, {320, 480}, 1, 0},
        {UIDeviceOrientationLandscapeLeft, {480, 320}, 0, 1},
    };
    showViewer(photo(64, 48));
    auto v = shown();
    // A zoom other than 1 shows whether a turn keeps the scale or sets the transform back to a
    // bare rotation.
    v->scrollView()->setZoomScale(2.0f);
    const CGFloat z = 2.0f;
    for (const auto& c : cases) {
        // Cleared for every row, so that the records belong to this turn alone and the flat
        // orientations can be required to leave none.
        platform::AnimationLog::shared().clear();
        UIDevice::currentDevice()->setOrientation(c.orientation);
        const CGRect bounds = v->imageView()->bounds();
        const CGAffineTransform t = v->imageView()->transform();
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        // The bounds swap their sides for landscape, so that the turned image view covers the
        // upright 320 x 480 screen again.
        EXPECT_EQ(bounds, (CGRect{{0, 0}, c.bounds}));
        // For LandscapeLeft at zoom 2 this expects a = 0, b = 2, c = -2, d = 0. Compared with a
        // tolerance, since a rotation computed in floating point seldom gives exact zeros.
        EXPECT_TRUE(near(t.a, z * c.cos) && near(t.b, z * c.sin) && near(t.c, -z * c.sin) &&
                    near(t.d, z * c.cos) && near(t.tx, 0) && near(t.ty, 0))
            << t.a << " " << t.b << " " << t.c << " " << t.d;
        // The four orientations that turn the photo have consecutive values, from Portrait to
        // LandscapeRight; Unknown lies below them and the two flat ones above.
        const bool turns = c.orientation >= UIDeviceOrientationPortrait &&
                           c.orientation <= UIDeviceOrientationLandscapeRight;
        auto turnsRecorded = records(v->imageView(), platform::AnimatedProperty::Transform);
        auto boundsRecorded = records(v->imageView(), platform::AnimatedProperty::Bounds);
        if (turns) {
            ASSERT_EQ(turnsRecorded.size(), 1u);
            EXPECT_DOUBLE_EQ(turnsRecorded[0].duration,
                             VXSlideshowViewController::kRotationDuration);
            // The bounds must change in the same animation time as the transform, or the photo
            // would be out of shape during the turn.
            ASSERT_EQ(boundsRecorded.size(), 1u);
            EXPECT_DOUBLE_EQ(boundsRecorded[0].duration,
                             VXSlideshowViewController::kRotationDuration);
        } else {
            EXPECT_TRUE(platform::AnimationLog::shared().records().empty());
        }
    }
}

TEST_F(ViewerScreen, OpensTurnedOnADeviceAlreadyTurned) {
    const struct {
        UIDeviceOrientation orientation;
        CGSize bounds;
        CGFloat cos, sin;
    } cases[] = {{UIDeviceOrientationLandscapeLeft, {480, 320}, 0, 1},
                 {UIDeviceOrientationLandscapeRight, {480, 320}, 0, -1},
                 {UIDeviceOrientationPortraitUpsideDown, {320, 480}, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        // The device is turned before the viewer exists, so no change is posted while it is on
        // screen; it has to read the current orientation itself on opening.
        UIDevice::currentDevice()->setOrientation(c.orientation);
        platform::AnimationLog::shared().clear();
        showViewer(photo(64, 48));
        auto v = shown();
        EXPECT_EQ(v->imageView()->bounds(), (CGRect{{0, 0}, c.bounds}));
        const CGAffineTransform t = v->imageView()->transform();
        EXPECT_TRUE(near(t.a, c.cos) && near(t.b, c.sin) && near(t.c, -c.sin) &&
                    near(t.d, c.cos))
            << t.a << " " << t.b << " " << t.c << " " << t.d;
        // Turned before it shows, not turning in front of the user.
        EXPECT_TRUE(records(v->imageView(), platform::AnimatedProperty::Transform).empty());
        // The local strong pointer must be given up before going back, or the expiry check at the
        // end of the row would fail.
        v.reset();
        tapNamed("back");
        advance(1.0);
        ASSERT_TRUE(viewer.expired());
    }
}

TEST_F(ViewerScreen, TurningTwiceTheSameWayDoesNotAccumulate) {
    showViewer(photo(64, 48));
    auto v = shown();
    v->scrollView()->setZoomScale(2.0f);
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeRight);
    // One turn right gives an angle of -90 degrees. If the handler added to the present transform,
    // its two further runs would reach -270 degrees and b would be +2 instead of -2.
    const CGAffineTransform once = v->imageView()->transform();
    // The device posts only changes; the handler itself may run again for the same one.
    v->rotate_image(nullptr);
    v->rotate_image(nullptr);
    const CGAffineTransform twice = v->imageView()->transform();
    EXPECT_TRUE(near(once.a, twice.a) && near(once.b, twice.b) && near(once.c, twice.c) &&
                near(once.d, twice.d));
    EXPECT_TRUE(near(twice.b, -2.0f));
    // The bounds too must be set and not swapped on each run, or an odd number of extra runs would
    // leave them upright.
    EXPECT_EQ(v->imageView()->bounds(), CGRectMake(0, 0, 480, 320));
}

TEST_F(ViewerScreen, FollowsTheDeviceOnlyWhileOnScreen) {
    showViewer(photo(64, 48));
    EXPECT_TRUE(UIDevice::currentDevice()->isGeneratingDeviceOrientationNotifications());
    // Held strongly so that the image view outlives the viewer and can still be examined after the
    // device turns.
    auto image = shown()->imageView();
    tapNamed("back");
    advance(1.0);
    EXPECT_TRUE(viewer.expired()) << "the stack dropped the viewer and nothing else keeps it";
    EXPECT_FALSE(UIDevice::currentDevice()->isGeneratingDeviceOrientationNotifications());
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    // Landscape would have given 480 x 320 and a quarter turn; the upright values show that the
    // viewer no longer reacts.
    EXPECT_EQ(image->bounds(), CGRectMake(0, 0, 320, 480));
    EXPECT_TRUE(CGAffineTransformIsIdentity(image->transform()));
}

TEST_F(ViewerScreen, LeavingByTheBackControlAsksForTheTitleBarAndHidesThePickersBar) {
    showViewer(photo(64, 48));
    tapNamed("back");
    advance(1.0);
    // The list is compared as a whole: the title bar is asked for exactly once, and no cancel
    // follows, so the browser stays open.
    EXPECT_EQ(rollDelegate->events, std::vector<std::string>{"bringNavBarToFront"});
    EXPECT_TRUE(picker->navigationBar()->isHidden());
    EXPECT_EQ(picker->viewControllers().size(), 1u);
}

TEST_F(ViewerScreen, CameraButtonPopsTheViewerAndClosesTheBrowser) {
    showViewer(photo(64, 48));
    tapNamed("camera");
    advance(1.0);
    // The order counts: the pop brings the title bar request, and the browser is cancelled after
    // it.
    EXPECT_EQ(rollDelegate->events, (std::vector<std::string>{"bringNavBarToFront", "cancel"}));
    ASSERT_EQ(rollDelegate->cancelledPickers.size(), 1u);
    // The delegate must be handed the picker that holds the viewer, since that is what it is asked
    // to close.
    EXPECT_EQ(rollDelegate->cancelledPickers[0], picker);
    EXPECT_EQ(picker->viewControllers().size(), 1u);
    EXPECT_TRUE(viewer.expired());
}

// Here the viewer is the root of the stack, so there is no album below to pop back to; the cancel
// must be sent all the same.
TEST_F(ViewerScreen, CameraButtonOfAViewerPushedAloneClosesTheBrowser) {
    auto alone = VXSlideshowViewController::create();
    auto navigation = UINavigationController::create(alone);
    navigation->setDelegate(rollDelegate);
    window->addSubview(navigation->view());
    settle();
    // Under the shown, opaque bar the view is shorter; the toolbar keeps to its bottom.
    const CGRect toolbar = alone->toolbar()->convertRectToView(alone->toolbar()->bounds(), nullptr);
    EXPECT_EQ(toolbar.origin.y + toolbar.size.height, 480);
    alone->camera();
    settle();
    EXPECT_EQ(rollDelegate->events.back(), "cancel");
    EXPECT_EQ(rollDelegate->cancelledPickers.size(), 1u);
}

TEST_F(ViewerScreen, CameraButtonOutsideAnyStackDoesNothing) {
    auto loose = VXSlideshowViewController::create();
    // Asking for the view loads the layout, so the calls below meet a viewer that has its controls
    // and lacks only a navigation controller.
    loose->view();
    loose->camera();
    loose->camera(nullptr);
    loose->toggleHUD();
    EXPECT_TRUE(rollDelegate->events.empty());
}

// With a layout name that can't be found, the viewer still gets a view but no image view. Each
// entry point has to cope with that: taps, the action button, both sheet choices, an orientation
// change and the composer's report.
TEST_F(ViewerScreen, AViewerWithoutItsLayoutShowsAPlainScreenAndIgnoresEverything) {
    auto broken = VXSlideshowViewController::create("NoSuchViewerLayout");
    picker->pushViewController(broken, false);
    advance(1.0);
    ASSERT_TRUE(broken->view());
    EXPECT_FALSE(broken->imageView());
    broken->tapImageView(nullptr, 1);
    broken->tapImageView(nullptr, 2);
    broken->action();
    broken->actionSheet(nullptr, 0);
    broken->actionSheet(nullptr, 1);
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    broken->mailComposeController(nullptr, MFMailComposeResultCancelled, nullptr);
    EXPECT_FALSE(broken->modalViewController());
    // Even with no bars or scroll view from a layout to change, the tap handler must close its
    // animation block.
    EXPECT_FALSE(UIView::isInAnimationBlock());
}

// By name only what its bar buttons and the orientation notification send; a delegate
// report is a typed call.
TEST_F(ViewerScreen, AnswersByNameOnlyWhatIsSentByName) {
    showViewer(photo(64, 48));
    auto v = shown();
    // The camera action is answered with and without an argument, while the orientation handler is
    // named only in the form that takes one.
    for (const char* selector : {"action", "camera", "camera:", "rotate_image:"})
        EXPECT_TRUE(v->respondsToSelector(selector)) << selector;
    for (const char* selector : {"viewDidLoad", "tapImageView:tapCount:", "toggleHUD",
                                 "mailComposeController:didFinishWithResult:error:"})
        EXPECT_FALSE(v->respondsToSelector(selector)) << selector;
    // The typed call works although the selector of the same method was refused above, so tap
    // reports don't depend on lookup by name.
    v->tapImageView(nullptr, 1);
    advance(0.5);
    EXPECT_EQ(picker->navigationBar()->alpha(), 0.0f);
}
