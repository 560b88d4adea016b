/*
 * Runs the camera screen, from a press of the shutter to the photo in the album, and opens the
 * settings and the photo browser over it. A press goes through expose and shoot, and the picture
 * comes back to imagePickerController, which sends it to pictureTaken, then off the main loop for
 * enlargement, then to save and saved_to_album. m_sequence gets the first say on a press, and
 * m_shots is told of each stage so that the buttons follow it. The browser reports to the same
 * delegate method, and m_imagePicker is set only while that browser is open.
 */
#include "app/VXImagePickerController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/ExplodingViewController.h"
#include "app/OrientationRotation.h"
#include "app/Preferences.h"
#include "app/SettingsViewController.h"
#include "app/ShotPreferences.h"
#include "app/UIImage-Scale.h"
#include "app/VXSlideshowViewController.h"
#include "platform/core/Localization.h"
#include "platform/core/NSURL.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UIDevice.h"
#include "platform/media/AlbumItem.h"
#include "platform/media/RecordingSession.h"
#include "platform/media/UIImageWriteToSavedPhotosAlbum.h"
#include "platform/media/WorkQueue.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIWindow.h"

namespace {

// One constant for both the registration in classInfo and the album write in save, because the
// result finds its way back by this name.
constexpr const char* kSavedSelector = "saved_to_album:didFinishSavingWithError:contextInfo:";
constexpr const char* kProductTitle = "Snapora";
constexpr CGRect kTitleBarFrame{0, 0, 320, 44};

// Made at the first use and shared by all controllers.
platform::WorkQueue& enlargementQueue() {
    static platform::WorkQueue queue;
    return queue;
}

}  // namespace

const ClassInfo& VXImagePickerController::classInfo() {
    using C = VXImagePickerController;
    static const ClassInfo info =
        ClassBuilder<C, UIImagePickerController>("VXImagePickerController")
            .selector("constructOverlay", &C::constructOverlay)
            .selector("expose", &C::expose)
            .selector("settings", &C::settings)
            .selector("rotate_toolbar_icons:", &C::rotate_toolbar_icons)
            .selector(kSavedSelector, &C::saved_to_album)
            .selector("enableRoll", &C::enableRoll)
            .selector("roll", &C::roll)
            .selector("imagePickerControllerDidCancel:", &C::closeRoll)
            .selector("bringNavBarToFront", &C::bringNavBarToFront)
            .selector("recordingChanged:", &C::recordingChanged)
            .outlet("cameraOverlay", &C::setCameraOverlay)
            .outlet("flash", &C::setFlash)
            .outlet("mask", &C::setMask)
            .outlet("rollButton", &C::setRollButton)
            .outlet("exposeButton", &C::setExposeButton)
            .outlet("settingsButton", &C::setSettingsButton)
            .outlet("settingsViewController", &C::setSettingsViewController)
            .creatable()
            .build();
    return info;
}

std::shared_ptr<VXImagePickerController> VXImagePickerController::create() {
    return std::shared_ptr<VXImagePickerController>(new VXImagePickerController());
}

VXImagePickerController::VXImagePickerController() = default;

VXImagePickerController::~VXImagePickerController() {
    // Ends the observation that loadView began. It goes by raw pointer because shared_from_this no
    // longer works in a destructor.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

std::shared_ptr<VXImagePickerController> VXImagePickerController::self() {
    // Needs an object already owned by a shared_ptr, so it cannot be used in the constructor.
    return std::static_pointer_cast<VXImagePickerController>(shared_from_this());
}

void VXImagePickerController::setCameraOverlay(std::shared_ptr<UIView> view) {
    if (m_cameraOverlay == view) return;
    m_cameraOverlay = std::move(view);
}

void VXImagePickerController::setFlash(std::shared_ptr<UIView> view) {
    if (m_flash == view) return;
    m_flash = std::move(view);
}

void VXImagePickerController::setMask(std::shared_ptr<UIImageView> view) {
    if (m_mask == view) return;
    m_mask = std::move(view);
}

void VXImagePickerController::setRollButton(std::shared_ptr<UIButton> button) {
    if (m_rollButton == button) return;
    m_rollButton = std::move(button);
    // m_shots is told of each new button, a null one too; the shutter and settings setters do the
    // same.
    m_shots.setRoll(m_rollButton);
}

void VXImagePickerController::setExposeButton(std::shared_ptr<UIButton> button) {
    if (m_exposeButton == button) return;
    m_exposeButton = std::move(button);
    m_shots.setShutter(m_exposeButton);
}

void VXImagePickerController::setSettingsButton(std::shared_ptr<UIButton> button) {
    if (m_settingsButton == button) return;
    m_settingsButton = std::move(button);
    m_shots.setSettings(m_settingsButton);
}

void VXImagePickerController::setSettingsViewController(
    std::shared_ptr<SettingsViewController> controller) {
    if (m_settingsViewController == controller) return;
    m_settingsViewController = std::move(controller);
}

// Gives null for a control whose outlet is not connected, so callers must check.
std::shared_ptr<UIControl> VXImagePickerController::cameraControl(CameraControl control) const {
    switch (control) {
        case CameraControl::Shutter:
            return m_exposeButton;
        case CameraControl::Roll:
            return m_rollButton;
        case CameraControl::Settings:
            return m_settingsButton;
    }
    return nullptr;
}

bool VXImagePickerController::keyCommand(const std::string& name) {
    using namespace shot_preferences;
    // The answer is whatever cancel returns, and the base class does not see Escape even when that
    // is false.
    if (name == "Escape") return m_sequence.cancel();
    if (name == "T") {
        // The next value is worked out from the stored one and stored again, so the key and the
        // panel's segments change the same preference.
        const long seconds = nextCountdown(storedCountdown());
        storeCountdown(seconds);
        showCameraNotice(
            seconds > 0 ? platform::formatText(_("Countdown: %ld s"), seconds) : _("Countdown off"),
            kSettingNoticeSeconds);
        return true;
    }
    if (name == "B") {
        const long photos = nextBurst(storedBurst());
        storeBurst(photos);
        // A burst of one photo is an ordinary shot, so 1 is announced as off, while 0 is what
        // means off for the countdown.
        showCameraNotice(
            photos > 1
                ? platform::formatText(
                      P_("Burst: %ld photo", "Burst: %ld photos", std::size_t(photos)), photos)
                : _("Burst off"),
            kSettingNoticeSeconds);
        return true;
    }
    return UIImagePickerController::keyCommand(name);
}

void VXImagePickerController::addPanelSections(std::vector<platform::PanelSection>& sections) {
    // The section's closure holds the camera weakly, so a panel that keeps the section does not
    // keep the camera alive; once the camera is gone the section is empty.
    std::weak_ptr<VXImagePickerController> weak = self();
    sections.push_back({"shots", _("Shots"), [weak] {
                            auto camera = weak.lock();
                            return camera ? camera->shotItems()
                                          : std::vector<platform::PanelItem>{};
                        }});
    UIImagePickerController::addPanelSections(sections);
}

// Builds the rows from the values of this moment: the interval's text, the progress text and the
// Stop button's enabled state are computed here and change only when the list is built again.
std::vector<platform::PanelItem> VXImagePickerController::shotItems() {
    using namespace shot_preferences;
    using platform::PanelItem;
    std::vector<PanelItem> items;
    // Finds the position of a stored value in its list of choices: the third choice gives 2, and a
    // value that is not in the list gives -1.
    auto chosenOf = [](const auto& round, long value) {
        const auto found = std::find(round.begin(), round.end(), value);
        return found == round.end() ? -1 : int(found - round.begin());
    };
    std::vector<platform::PanelChoice> countdowns, bursts;
    // The segments must stay in the order of kCountdownChoices, because the callback below gets
    // only a position and looks the seconds up in that array. The bursts depend on kBurstChoices
    // in the same way.
    for (long s : kCountdownChoices)
        countdowns.push_back(
            {s > 0 ? platform::formatText(_("%ld s"), s) : _("Off"), std::to_string(s), {}});
    for (long n : kBurstChoices)
        bursts.push_back({n > 1 ? std::to_string(n) : _("Off"), std::to_string(n), {}});
    items.push_back(
        PanelItem::segments("countdown", _("Countdown"), std::move(countdowns),
                            chosenOf(kCountdownChoices, storedCountdown()),
                            [](int i) { storeCountdown(kCountdownChoices[std::size_t(i)]); })
            .withKey("T", _("Seconds before the shutter takes the photo")));
    items.push_back(PanelItem::segments("burst", _("Burst"), std::move(bursts),
                                        chosenOf(kBurstChoices, storedBurst()),
                                        [](int i) { storeBurst(kBurstChoices[std::size_t(i)]); })
                        .withKey("B", _("Photos one press of the shutter takes")));
    const std::string interval = platform::formatText(_("%.1f s"), storedBurstInterval());
    // The callback rounds to half seconds itself, whatever the slider hands over: 1.3 gives
    // round(2.6) / 2 = 1.5, and 1.2 gives round(2.4) / 2 = 1.
    items.push_back(PanelItem::slider("burstInterval", _("Interval"), kShortestBurstInterval, 5,
                                      0.5, storedBurstInterval(),
                                      [](double v) { storeBurstInterval(std::round(v * 2) / 2); })
                        .withTooltip(_("Seconds from one photo of a burst to the next"))
                        .withDetail(interval));
    items.push_back(
        PanelItem::toggleSwitch("countdownTick", _("Tick"), storedCountdownTick(), [](bool on) {
            storeCountdownTick(on);
        }).withTooltip(_("A soft tick at each second of a countdown")));
    // Stays empty when nothing is under way. A countdown comes first; a burst gives text only once
    // it has a mark to read it from.
    std::string state;
    if (m_sequence.isCounting())
        state = platform::formatText(_("%ld s to the photo"), m_sequence.secondsLeft());
    else if (m_sequence.isBursting() && m_sequence.burstMark())
        state = m_sequence.burstMark()->text();
    std::weak_ptr<VXImagePickerController> weak = self();
    items.push_back(PanelItem::button("stop", _("Stop"),
                                      [weak] {
                                          if (auto camera = weak.lock())
                                              camera->m_sequence.cancel();
                                      })
                        .withKey("Escape", _("End the countdown or the burst under way"))
                        .withDetail(state)
                        .withEnabled(m_sequence.isRunning()));
    return items;
}

// The hook goes by name, so this class need not know the delegate's type, and without a delegate
// nothing happens. save and roll send "hideAds"; saved_to_album and the closing of the roll send
// "showAds".
void VXImagePickerController::sendAdHook(const char* hook) {
    if (auto delegate = UIApplication::sharedApplication()->delegate())
        delegate->performSelector(hook);
}

// Appearance

void VXImagePickerController::loadView() {
    // Set before the base class loads its view, so that it finds the camera already chosen.
    setSourceType(UIImagePickerControllerSourceTypeCamera);
    UIImagePickerController::loadView();
    m_shots.reset();
    // Observed until the destructor rather than only while the screen shows, so a recording that
    // starts or ends with the camera covered is noticed too.
    NSNotificationCenter::defaultCenter()->addObserver(
        shared_from_this(), "recordingChanged:", platform::kRecordingDidChangeNotification,
        nullptr);
}

void VXImagePickerController::recordingChanged(std::shared_ptr<NSNotification>) {
    // A recording keeps the roll and the settings away for its whole length, whatever the
    // photos taken meanwhile do to the buttons.
    if (platform::RecordingSession::shared().isRecording()) {
        // Further notifications during the same recording keep the first hold, and the one that
        // finds no recording lets it go.
        if (!m_recordingHold.isHeld())
            m_recordingHold = m_shots.hold(ShotState::Roll | ShotState::Settings);
    } else {
        m_recordingHold.release();
    }
}

void VXImagePickerController::viewWillAppear(bool animated) {
    // Done at each appearance, so an aspect ratio stored since the last one shows in the mask.
    constructOverlay();
    UIImagePickerController::viewWillAppear(animated);
}

void VXImagePickerController::viewDidAppear(bool animated) {
    UIImagePickerController::viewDidAppear(animated);
    // Centred content is not scaled and, with clipping off below, not cut at the image view's
    // edges, so the icons stay whole when turnIcons rotates them. Outlets that are not connected
    // are skipped.
    for (auto* button : {&m_settingsButton, &m_exposeButton, &m_rollButton})
        if (*button) (*button)->imageView()->setContentMode(UIViewContentModeCenter);
    for (auto* button : {&m_settingsButton, &m_exposeButton, &m_rollButton})
        if (*button) (*button)->imageView()->setClipsToBounds(false);
    // Paired with the end call in viewDidDisappear, so turns are followed only while the camera
    // shows.
    m_orientationWatch.begin(shared_from_this(), "rotate_toolbar_icons:");
    // Turns made while the camera was covered (or before launch) were never heard.
    turnIcons(IconTurn::AtOnce);
}

void VXImagePickerController::viewDidDisappear(bool animated) {
    m_orientationWatch.end(this);
    // The picker stops its live picture while covered.
    UIImagePickerController::viewDidDisappear(animated);
}

// The camera screen

void VXImagePickerController::constructOverlay() {
    if (m_settingsViewController) m_settingsViewController->setDelegate(self());
    // integerForKey gives 0 for a key that was never stored. The stored number is not used as an
    // index directly but goes through aspectRatioIndexFromStored first.
    const long index = aspectRatioIndexFromStored(
        NSUserDefaults::standardUserDefaults()->integerForKey(DEFAULT_ASPECT_RATIO));
    if (m_mask) m_mask->setImage(UIImage::imageNamed(maskImageName(index)));
    // With the picker's own controls hidden, the overlay's buttons take their place, which is why
    // shoot has to call takePicture itself.
    setShowsCameraControls(false);
    setCameraOverlayView(m_cameraOverlay);
    // Under the flash, which lies over everything.
    m_sequence.placeMarks(m_cameraOverlay, m_flash);
}

void VXImagePickerController::expose() {
    // True means that m_sequence has dealt with the press, so no photo is taken from here.
    if (m_sequence.press()) return;
    shoot();
}

void VXImagePickerController::shoot() {
    // takePicture is handed to m_shots instead of being called directly, so the shot is known
    // there before its picture comes back; pictureTaken answers with pictureArrived.
    m_shots.release([this] { takePicture(); });
    UIView::beginAnimations();
    UIView::setAnimationDuration(kFlashDuration);
    if (m_flash) {
        // The flash view ends at alpha 0, so it does not cover the viewfinder after the animation.
        m_flash->setAlpha(1.0f);
        m_flash->setAlpha(0.0f);
    }
    UIView::commitAnimations();
}

void VXImagePickerController::tapImageView(TapImageView*, unsigned) {
    // A tap on the picture does not pass through the shutter button, so a disabled shutter has to
    // be checked for here. Single and double taps count alike, and going through expose lets a
    // countdown or burst apply to them too.
    if (NSUserDefaults::standardUserDefaults()->boolForKey(SCREEN_IS_BUTTON) &&
        m_shots.shutterEnabled())
        expose();
}

void VXImagePickerController::settings() {
    if (!m_settingsViewController) return;
    // Ends a countdown or burst under way, so that it does not go on taking photos behind the
    // settings.
    m_sequence.cancel();
    sendAdHook("hideAds");
    auto settingsView = m_settingsViewController->view();
    settingsView->setAlpha(1.0f);
    // Called by hand because the view is added as a plain subview below, not presented as a
    // controller.
    m_settingsViewController->viewWillAppear(true);
    auto container = view()->superview();
    if (!container) return;
    UIView::beginAnimations();
    UIView::setAnimationDuration(kSettingsFlipDuration);
    // The flip turns the superview shared with the camera, whose own view stays in place under the
    // settings.
    UIView::setAnimationTransition(UIViewAnimationTransitionFlipFromLeft, container.get(), true);
    container->addSubview(settingsView);
    UIView::commitAnimations();
}

void VXImagePickerController::rotate_toolbar_icons(std::shared_ptr<NSNotification>) {
    turnIcons(IconTurn::Animated);
}

void VXImagePickerController::turnIcons(IconTurn turn) {
    const auto transform = orientationRotation(UIDevice::currentDevice()->orientation());
    // An orientation without a rotation of its own leaves the icons as they last stood.
    if (!transform) return;
    // Without the animation block the same transforms take effect at once, as viewDidAppear needs.
    if (turn == IconTurn::Animated) {
        UIView::beginAnimations();
        UIView::setAnimationDuration(kIconTurnDuration);
    }
    for (auto* button : {&m_rollButton, &m_exposeButton, &m_settingsButton})
        if (*button) (*button)->imageView()->setTransform(*transform);
    if (turn == IconTurn::Animated) UIView::commitAnimations();
}

// Saving

void VXImagePickerController::imagePickerController(std::shared_ptr<UIImagePickerController> picker,
                                                    const NSDictionary& info) {
    // Stays null when the entry is absent or is not a UIImage; both paths below cope with that.
    std::shared_ptr<UIImage> picture;
    if (auto found = info.find(UIImagePickerControllerOriginalImage); found != info.end())
        picture = std::dynamic_pointer_cast<UIImage>(found->second);
    if (!picker) return;
    // The camera and the browser opened by roll both report here, and the source type tells them
    // apart.
    if (picker->sourceType() == UIImagePickerControllerSourceTypeCamera)
        pictureTaken(picture);
    else
        photoPicked(picker, info, picture);
}

void VXImagePickerController::photoPicked(const std::shared_ptr<UIImagePickerController>& picker,
                                          const NSDictionary& info,
                                          const std::shared_ptr<UIImage>& picture) {
    // Only the open browser shows a photo: a late report from one already closed (its photo
    // was still being read) would hide the title bar of the next one and leave it with no way
    // back to the camera.
    if (picker != m_imagePicker) return;
    // The album: the photo, reduced to its size before enlargement, in the viewer.
    auto viewer = VXSlideshowViewController::create();
    picker->pushViewController(viewer, true);
    // A video shows its first frame as it is and plays in the viewer.
    auto video = info.find(UIImagePickerControllerMediaURL);
    // The presence of the media URL makes it a video. If the value is not an NSURL, the first
    // frame is shown and nothing plays.
    if (video != info.end()) {
        if (picture && viewer->imageView()) viewer->imageView()->setImage(picture);
        if (auto url = std::dynamic_pointer_cast<NSURL>(video->second))
            viewer->playVideo(url->absoluteString());
    } else if (picture && viewer->imageView()) {
        // Divides each side by √2, undoing supersize: a 2048 x 1536 photo enlarged to about 2896 x
        // 2172 shows at about 2048 x 1536 again.
        viewer->imageView()->setImage(unsupersize(*picture));
    }
    // The two bars trade places: the picker's own bar leads back from the viewer, and the title
    // bar stays hidden until bringNavBarToFront shows it again.
    picker->navigationBar()->setHidden(false);
    if (m_rootNavBar) m_rootNavBar->setHidden(true);
}

void VXImagePickerController::pictureTaken(const std::shared_ptr<UIImage>& picture) {
    // Comes before the null check because an empty answer also ends the wait for this shot.
    m_shots.pictureArrived();
    if (!picture) {
        // Nothing arrived to save; the shutter comes back as after a save.
        m_shots.nothingToSave();
        return;
    }
    const auto orientation = picture->imageOrientation();
    // Must be read from the original: supersize returns its image with orientation up, which would
    // make every enlarged photo count as landscape. The flag then travels with the picture through
    // save and into the failure alert.
    const bool landscape =
        orientation == UIImageOrientationUp || orientation == UIImageOrientationDown;
    // The enlargement of a 3 MP picture takes tens of milliseconds: it runs off the main loop
    // so the window keeps drawing, and the rest of the road continues there when it is done.
    // A picture the enlargement cannot take (over 50 MP) is saved as the camera gave it, not
    // lost, and the viewfinder says so.
    std::weak_ptr<VXImagePickerController> weakSelf = self();
    // startBackgroundWork runs here, while the capture is made, so the main loop knows of the work
    // before the queue starts it. The job shares ownership of the picture but holds the controller
    // weakly, so it does not prolong the screen's life.
    enlargementQueue().add(
        [work = RunLoop::main().startBackgroundWork(), weakSelf, picture, landscape]() mutable {
            auto enlarged = supersize(*picture);
            work.report([weakSelf, picture, enlarged, landscape] {
                auto controller = weakSelf.lock();
                // With the camera screen gone there is nothing left to present or save from, so
                // the result is dropped.
                if (!controller) return;
                if (!enlarged) {
                    // In pixels, as the photo displays.
                    const CGSize size = picture->size();
                    // size() times the scale gives pixels: 4000 x 3000 at scale 2 is announced as
                    // 8000 x 6000. The text waits in m_savedAsTaken until saved_to_album knows
                    // that the save succeeded.
                    const double scale = picture->scale();
                    // TRANSLATORS: the viewfinder's notice; the photo's width and height in
                    // pixels.
                    controller->m_savedAsTaken = platform::formatText(
                        _("Too large to enlarge: saved at %lld x %lld"),
                        std::llround(size.width * scale), std::llround(size.height * scale));
                }
                controller->save(enlarged ? enlarged : picture, landscape);
            });
        });
}

// Shared by new photos and retries. The picture must already be in its final form, since nothing
// here enlarges it.
void VXImagePickerController::save(const std::shared_ptr<UIImage>& picture, bool landscape) {
    m_shots.saving();
    m_exploding.reset();
    // Kept in a member because saved_to_album still reads its layout after the view has been
    // dismissed.
    m_exploding = ExplodingViewController::create(landscape ? kLandscapeExplodingLayout
                                                            : kPortraitExplodingLayout);
    sendAdHook("hideAds");
    // Presented before the write begins, because the write's completion is what dismisses it.
    presentModalViewController(m_exploding, true);
    UIImageWriteToSavedPhotosAlbum(picture, shared_from_this(), kSavedSelector, nullptr);
}

void VXImagePickerController::saved_to_album(std::shared_ptr<UIImage> image,
                                             std::shared_ptr<NSError> error, void*) {
    // These three steps run for a failed save as well, so the screen and the buttons come back
    // either way.
    dismissModalViewControllerAnimated(true);
    sendAdHook("showAds");
    m_shots.saved();
    // Shown only when the photo really reached the album, but cleared in both cases, so that the
    // text cannot turn up after a later photo.
    if (!m_savedAsTaken.empty()) {
        if (!error) showCameraNotice(m_savedAsTaken, kSavedAsTakenSeconds);
        m_savedAsTaken.clear();
    }
    if (!error) return;

    // The photo is not in the album: say so, and keep the picture for another try.
    const bool landscape = m_exploding && m_exploding->isLandscape();
    // The alert takes the picture and its layout flag, all that a retry needs. The delegate needs
    // a dynamic cast because shared_from_this returns a base type that does not convert to it.
    auto alert = SaveFailedAlert::create(
        image, landscape, error->localizedDescription(),
        std::dynamic_pointer_cast<SaveFailedAlertDelegate>(shared_from_this()));
    // The view may not be in a window at this point, so the key window stands in.
    auto window = view()->window();
    if (!window) window = UIApplication::sharedApplication()->keyWindow();
    alert->show(window);
    m_saveFailedAlert = alert;
}

void VXImagePickerController::saveFailedAlertTryAgain(SaveFailedAlert& alert) {
    // This is the picture that was handed to save, already enlarged where that was possible. The
    // retry therefore skips pictureTaken, which would enlarge it a second time.
    auto picture = alert.image();
    if (!picture) return;
    // Counted as one more shot, so the shutter and the roll button wait for this save too.
    m_shots.retry();
    save(picture, alert.isLandscape());
}

void VXImagePickerController::enableRoll() { m_shots.enableRoll(); }

// The camera roll

void VXImagePickerController::roll() {
    // Opening again while open would leave the first browser on screen with nothing to close
    // it.
    if (m_imagePicker) return;
    // Ends a countdown or burst before the browser covers the viewfinder.
    m_sequence.cancel();
    sendAdHook("hideAds");
    auto container = view()->superview();

    // From here on the browser counts as open: roll refuses a second one, photoPicked accepts
    // reports from this one only, and closing has something to close.
    m_imagePicker = UIImagePickerController::create();
    m_imagePicker->setSourceType(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
    m_imagePicker->setDelegate(shared_from_this());
    auto pickerView = m_imagePicker->view();
    // The album shows under a translucent title bar: over black, not over the camera.
    pickerView->setBackgroundColor(UIColor::blackColor());
    // Starts at the hidden position; the animation below slides it to the shown one.
    pickerView->setCenter(kRollHiddenCenter);
    // The title bar built below stands in for the picker's own bar while the list of photos shows,
    // until photoPicked swaps them.
    m_imagePicker->navigationBar()->setHidden(true);

    m_rootNavBar = UINavigationBar::create();
    m_rootNavBar->setBarStyle(UIBarStyleBlack);
    m_rootNavBar->setTranslucent(true);
    m_rootNavBar->setFrame(kTitleBarFrame);
    m_rootNavBar->setName("rootNavBar");

    auto item = UINavigationItem::create();
    item->setTitle(kProductTitle);
    m_imagePicker->setTitle(kProductTitle);
    // In classInfo this selector name is bound to closeRoll, not to the delegate method of the
    // same name, because a bar button passes its sender rather than a picker.
    item->setRightBarButtonItem(UIBarButtonItem::create(
        UIBarButtonSystemItemCamera, shared_from_this(), "imagePickerControllerDidCancel:"));
    m_rootNavBar->pushNavigationItem(item, false);
    // As a subview of the picker's view, the title bar slides in and out with it and needs no
    // removal of its own.
    pickerView->addSubview(m_rootNavBar);

    UIView::beginAnimations();
    UIView::setAnimationDuration(kRollSlideDuration);
    if (container) container->addSubview(pickerView);
    pickerView->setCenter(kRollShownCenter);
    UIView::commitAnimations();
}

void VXImagePickerController::closeRoll(const Id&) { imagePickerControllerDidCancel(nullptr); }

void VXImagePickerController::imagePickerControllerDidCancel(
    std::shared_ptr<UIImagePickerController>) {
    // A second close (the viewer's and the title bar's camera buttons both lead here) finds
    // nothing open.
    if (!m_imagePicker) return;
    // Held locally because m_imagePicker is reset before the slide is over.
    auto pickerView = m_imagePicker->view();
    UIView::beginAnimations();
    UIView::setAnimationDuration(kRollSlideDuration);
    pickerView->setCenter(kRollHiddenCenter);
    UIView::commitAnimations();
    // The removal waits so that the slide out can be seen; taking the view away now would make it
    // vanish at once.
    pickerView->performSelectorAfterDelay("removeFromSuperview", {}, kRollRemovalDelay);
    // Cleared without waiting for the slide, so late reports from this browser are refused by
    // photoPicked and roll can already open a new one.
    m_imagePicker.reset();
    m_rootNavBar.reset();
    sendAdHook("showAds");
}

void VXImagePickerController::bringNavBarToFront() {
    // Brings back the title bar that photoPicked hid, and does nothing once the roll is closed.
    if (m_rootNavBar) m_rootNavBar->setHidden(false);
}
