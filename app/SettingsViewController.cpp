/*
 * Drives the settings screen: it fills controls from the stored preferences, writes changes back,
 * and opens the mail composer and the store pages. The layout sets the controls through the
 * outlets and reaches the actions through the selectors, both by the names given in classInfo().
 * The switch and the slimmer are stored as soon as their actions run, whereas the aspect ratio is
 * only previewed until save() writes it, has the delegate rebuild its overlay and flips the screen
 * away. Controls may be unset, so the methods test them before use.
 */
#include "app/SettingsViewController.h"

#include <cmath>
#include <cstdio>

#include "app/Preferences.h"
#include "platform/core/Localization.h"
#include "platform/core/NSURL.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"

namespace {

// The slimmer's percentage as the label shows it: "12.5%", in the person's own style of
// numbers ("12,5 %" in German).
std::string slimmerText(float value) {
    // TRANSLATORS: the slimmer's percentage, one decimal; write the percent sign as your
    // language does ("%.1f %%" puts a space before it).
    return platform::formatText(_("%.1f%%"), std::fabs(static_cast<double>(value)));
}

void openStoreURL(const std::shared_ptr<NSURL>& url) {
    // Whether the store opened is not looked at.
    (void)UIApplication::sharedApplication()->openURL(url);
}

}  // namespace

const ClassInfo& SettingsViewController::classInfo() {
    using C = SettingsViewController;
    // The strings are what a layout refers to, so they must stay as they are when a method is
    // renamed. The cast picks the overload of screenIsButton that takes the switch, since the bare
    // name would be ambiguous.
    static const ClassInfo info =
        ClassBuilder<C, UIViewController>("SettingsViewController")
            .outlet("delegate", &C::setDelegate)
            .outlet("aspectRatioSlider", &C::setAspectRatioSlider)
            .outlet("aspectRatioPreview", &C::setAspectRatioPreview)
            .outlet("slimmerSlider", &C::setSlimmerSlider)
            .outlet("isReducingLabel", &C::setIsReducingLabel)
            .outlet("slimmerLabel", &C::setSlimmerLabel)
            .outlet("screenIsButton", &C::setScreenIsButton)
            .selector("slimmer:", &C::slimmer)
            .selector("screenIsButton:",
                      static_cast<void (C::*)(std::shared_ptr<UISwitch>)>(&C::screenIsButton))
            .selector("aspectRatioSelected", &C::aspectRatioSelected)
            .selector("save", &C::save)
            .selector("tellFriend", &C::tellFriend)
            .selector("upgrade", &C::upgrade)
            .selector("moreApps", &C::moreApps)
            .creatable()
            .build();
    return info;
}

std::shared_ptr<SettingsViewController> SettingsViewController::create() {
    return std::shared_ptr<SettingsViewController>(new SettingsViewController);
}

SettingsViewController::~SettingsViewController() {
    // The outlets go in this order; the delegate is not ours to release.
    m_aspectRatioSlider.reset();
    m_aspectRatioPreview.reset();
    m_slimmerLabel.reset();
    m_slimmerSlider.reset();
    m_isReducingLabel.reset();
    m_screenIsButton.reset();
}

void SettingsViewController::setAspectRatioSlider(std::shared_ptr<UISlider> slider) {
    if (m_aspectRatioSlider == slider) return;
    m_aspectRatioSlider = std::move(slider);
}

void SettingsViewController::setAspectRatioPreview(std::shared_ptr<UIImageView> preview) {
    if (m_aspectRatioPreview == preview) return;
    m_aspectRatioPreview = std::move(preview);
}

void SettingsViewController::setSlimmerSlider(std::shared_ptr<UISlider> slider) {
    if (m_slimmerSlider == slider) return;
    m_slimmerSlider = std::move(slider);
}

void SettingsViewController::setIsReducingLabel(std::shared_ptr<UILabel> label) {
    if (m_isReducingLabel == label) return;
    m_isReducingLabel = std::move(label);
}

void SettingsViewController::setSlimmerLabel(std::shared_ptr<UILabel> label) {
    if (m_slimmerLabel == label) return;
    m_slimmerLabel = std::move(label);
}

void SettingsViewController::setScreenIsButton(std::shared_ptr<UISwitch> control) {
    if (m_screenIsButton == control) return;
    m_screenIsButton = std::move(control);
}

const StoreSettings& SettingsViewController::storeSettings() {
    // Loaded on first need and kept, so later calls don't load again and the returned reference
    // can be used as long as this controller lives.
    if (!m_storeSettings) m_storeSettings = StoreSettings::load(StoreSettings::defaultPath());
    return *m_storeSettings;
}

bool SettingsViewController::shouldAutorotateToInterfaceOrientation(
    UIInterfaceOrientation orientation) {
    // Upside-down portrait is refused as well as both landscapes.
    return orientation == UIInterfaceOrientationPortrait;
}

void SettingsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (m_screenIsButton) m_screenIsButton->setOn(defaults->boolForKey(SCREEN_IS_BUTTON));
    // The layout's "0.0%" in the person's style of numbers.
    if (m_slimmerLabel && m_slimmerSlider)
        m_slimmerLabel->setText(slimmerText(m_slimmerSlider->value()));
    // Start from the stored choice, so a save without touching the slider keeps it rather
    // than writing whatever the layout's initial value is.
    if (m_aspectRatioSlider) {
        // With nothing stored, integerForKey gives 0 and the index becomes 4, so the slider is set
        // to 4.0 and the preview asks for ratio_thumb_04.png.
        const long index =
            aspectRatioIndexFromStored(defaults->integerForKey(DEFAULT_ASPECT_RATIO));
        m_aspectRatioSlider->setValue(static_cast<float>(index));
        aspectRatioSelected();
    }
}

void SettingsViewController::slimmer(std::shared_ptr<UISlider> sender) {
    if (!sender) return;
    // The sign picks the wording and the label shows the size alone: -12.5 reads "Weight
    // Reduction" and "12.5%", while 0 counts as an addition. The store gets the value with its
    // sign.
    const float value = sender->value();
    if (m_isReducingLabel)
        m_isReducingLabel->setText(value < 0.0f ? _("Weight Reduction") : _("Weight Addition"));
    if (m_slimmerLabel) m_slimmerLabel->setText(slimmerText(value));
    NSUserDefaults::standardUserDefaults()->setFloat(value, SLIMMER_PERCENTAGE);
}

void SettingsViewController::screenIsButton(std::shared_ptr<UISwitch> sender) {
    if (!sender) return;
    NSUserDefaults::standardUserDefaults()->setBool(sender->isOn(), SCREEN_IS_BUTTON);
}

void SettingsViewController::aspectRatioSelected() {
    if (!m_aspectRatioSlider || !m_aspectRatioPreview) return;
    // The same rounding as in save(), so the thumbnail shown is the ratio that would be stored:
    // 6.5 gives 7 and ratio_thumb_07.png. Nothing is written here.
    const long index = aspectRatioIndexFromSliderValue(m_aspectRatioSlider->value());
    m_aspectRatioPreview->setImage(UIImage::imageNamed(thumbImageName(index)));
}

void SettingsViewController::save() {
    // Taking the view down may release the last reference to this controller; the local one holds
    // it until the method ends.
    auto protector = shared_from_this();
    if (m_aspectRatioSlider)
        NSUserDefaults::standardUserDefaults()->setInteger(
            aspectRatioIndexFromSliderValue(m_aspectRatioSlider->value()), DEFAULT_ASPECT_RATIO);
    // After the store has the new value, so the rebuilt overlay shows it.
    if (auto camera = delegate()) camera->performSelector("constructOverlay");

    // Without a loaded view there is nothing to flip away; the storing and the call to the
    // delegate are already done by then.
    if (!isViewLoaded()) return;
    auto screen = view();
    // Fetched before the view is removed, because afterwards it has no superview. The flip is set
    // on this container, as the view itself is leaving.
    auto container = screen->superview();
    UIView::beginAnimations();
    UIView::setAnimationDuration(kFlipDuration);
    if (container)
        UIView::setAnimationTransition(UIViewAnimationTransitionFlipFromRight, container.get(),
                                       true);
    // Removed between begin and commit, so that the flip set on the container animates the
    // removal. Without a container no transition is set.
    screen->removeFromSuperview();
    UIView::commitAnimations();
}

// The address is appended after formatting, so a percent sign in it isn't taken for a format
// directive.
std::string SettingsViewController::recommendationBody() {
    // TRANSLATORS: the mail that recommends the app; %s is its name.
    return platform::formatText(_("Hey,\nCheck out %s for the iPhone\n\n"), kProductName) +
           storeSettings().productPageURL(kProductId);
}

void SettingsViewController::tellFriend() {
    if (!MFMailComposeViewController::canSendMail()) return;
    // One recommendation at a time: a second send by name finds the first still up.
    if (modalViewController()) return;
    auto composer = MFMailComposeViewController::create();
    composer->setSubject(kProductName);
    composer->setMessageBody(recommendationBody(), false);
    // The composer reports back to mailComposeController(), which is what closes it.
    composer->setMailComposeDelegate(
        std::static_pointer_cast<SettingsViewController>(shared_from_this()));
    // The presentation holds the composer until it is dismissed.
    presentModalViewController(composer, true);
}

void SettingsViewController::upgrade() {
    const auto& store = storeSettings();
    const std::string text =
        stringByAddingPercentEscapesUsingEncoding(store.productPageURL(store.upgradeId()));
    openStoreURL(NSURL::URLWithString(text));
}

void SettingsViewController::moreApps() {
    openStoreURL(NSURL::URLWithString(storeSettings().publisherSearchURL()));
}

// Sent, saved, cancelled or failed, the composer is closed the same way; the result and the error
// are not looked at.
void SettingsViewController::mailComposeController(std::shared_ptr<MFMailComposeViewController>,
                                                   MFMailComposeResult, std::shared_ptr<NSError>) {
    dismissModalViewControllerAnimated(true);
}

