/*
 * Builds a dimmed view with a panel holding a message and two buttons, and reports a retry to its
 * delegate. create() constructs the view and then fills it through build(), show() puts it in a
 * window, and a tap arrives at tryAgain() or dismiss() by selector name. Both take the alert off
 * the window and let go of the picture, but only tryAgain() calls the delegate, which is held
 * weakly and may be gone by then.
 */
#include "app/SaveFailedAlert.h"

#include "platform/core/Localization.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace {

constexpr CGRect kScreen{0, 0, 320, 480};
// Centred across the screen, with 22 on either side of 276 in 320, and nearly so down it, with 146
// above and 138 below.
constexpr CGRect kPanel{22, 146, 276, 196};

std::shared_ptr<UIButton> makeButton(const char* title, CGRect frame,
                                     std::shared_ptr<UIColor> colour) {
    // The name keeps the untranslated title, so a button is found under the same name whatever the
    // language; only the shown title is translated.
    auto button = UIButton::create(frame);
    button->setName(title);
    button->setTitle(platform::translate(title));
    button->setTitleColor(UIColor::whiteColor());
    button->setBackgroundColor(std::move(colour));
    return button;
}

}  // namespace

const ClassInfo& SaveFailedAlert::classInfo() {
    static const ClassInfo info = ClassBuilder<SaveFailedAlert, UIView>("SaveFailedAlert")
                                      .selector("tryAgain", &SaveFailedAlert::tryAgain)
                                      .selector("dismiss", &SaveFailedAlert::dismiss)
                                      .build();
    return info;
}

std::shared_ptr<SaveFailedAlert> SaveFailedAlert::create(
    std::shared_ptr<UIImage> image, bool landscape, std::string reason,
    std::weak_ptr<SaveFailedAlertDelegate> delegate) {
    auto alert = std::shared_ptr<SaveFailedAlert>(
        new SaveFailedAlert(std::move(image), landscape, std::move(delegate)));
    // A separate step because build() calls shared_from_this() for the button targets, which works
    // only once a shared_ptr owns the alert.
    alert->build(reason);
    return alert;
}

SaveFailedAlert::SaveFailedAlert(std::shared_ptr<UIImage> image, bool landscape,
                                 std::weak_ptr<SaveFailedAlertDelegate> delegate)
    : UIView(kScreen),
      m_image(std::move(image)),
      m_landscape(landscape),
      m_delegate(std::move(delegate)) {}

void SaveFailedAlert::build(const std::string& reason) {
    setName("saveFailedAlert");
    setBackgroundColor(UIColor::colorWithWhite(0, 0.55f));

    auto panel = UIView::create(kPanel);
    panel->setBackgroundColor(UIColor::colorWithRed(0.13f, 0.15f, 0.19f, 0.97f));
    addSubview(panel);

    auto title = UILabel::create(CGRect{12, 16, kPanel.size.width - 24, 24});
    title->setText(_(kTitle));
    title->setBold(true);
    title->setFontSize(18);
    title->setTextColor(UIColor::whiteColor());
    title->setTextAlignment(UITextAlignmentCenter);
    panel->addSubview(title);

    m_messageLabel = UILabel::create(CGRect{14, 46, kPanel.size.width - 28, 84});
    m_messageLabel->setName("saveFailedMessage");
    m_messageLabel->setText(reason.empty() ? std::string(_("The album could not store the photo."))
                                           : reason);
    m_messageLabel->setFontSize(14);
    m_messageLabel->setNumberOfLines(0);
    m_messageLabel->setTextColor(UIColor::colorWithWhite(0.85f, 1));
    m_messageLabel->setTextAlignment(UITextAlignmentCenter);
    panel->addSubview(m_messageLabel);

    // Two buttons of 118 with a gap of 12 (14 + 118 = 132, the next at 144), ending at 262 and so
    // leaving 14 at the right as at the left.
    m_tryAgain = makeButton(kTryAgainTitle, CGRect{14, 142, 118, 40},
                            UIColor::colorWithRed(0.22f, 0.48f, 0.86f, 1));
    m_ok = makeButton(kOKTitle, CGRect{144, 142, 118, 40}, UIColor::colorWithWhite(0.36f, 1));
    m_tryAgain->addTarget(shared_from_this(), "tryAgain", UIControlEventTouchUpInside);
    m_ok->addTarget(shared_from_this(), "dismiss", UIControlEventTouchUpInside);
    panel->addSubview(m_tryAgain);
    panel->addSubview(m_ok);
}

const std::string& SaveFailedAlert::message() const { return m_messageLabel->text(); }

void SaveFailedAlert::show(const std::shared_ptr<UIWindow>& window) {
    if (!window) return;
    setFrame(window->bounds());
    window->addSubview(std::static_pointer_cast<UIView>(shared_from_this()));
}

void SaveFailedAlert::tryAgain() {
    // Taking the view out of its parent may drop the last reference to it; this one keeps the
    // members valid to the end of the method.
    auto protector = shared_from_this();
    removeFromSuperview();
    if (auto delegate = m_delegate.lock()) delegate->saveFailedAlertTryAgain(*this);
    // Cleared only after the delegate's call, which can still read image() from the alert it is
    // given.
    m_image.reset();
}

void SaveFailedAlert::dismiss() {
    auto protector = shared_from_this();
    removeFromSuperview();
    m_image.reset();
}

// Describes the alert to assistive technology as modal, with the message label's text as the
// description.
template <>
const platform::ClassRegistration<SaveFailedAlert> platform::ClassRegistration<SaveFailedAlert>::entry =
    platform::ClassRegistration<SaveFailedAlert>()
        .trait<platform::AccessibilityFacts>([](const SaveFailedAlert& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::Alert;
            d.name = SaveFailedAlert::kTitle;
            d.description = v.message();
            d.states.add(platform::AccessibleState::Modal);
        });
