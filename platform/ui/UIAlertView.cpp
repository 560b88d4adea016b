/*
 * Builds the alert as a small view tree: the alert itself is the dimming layer, and a panel inside
 * it holds two labels and the OK button. show() adds the tree to the key window, and a tap on the
 * button runs dismiss(), which takes it out again. Whether an alert is up is read from the view
 * tree, so there is no flag to keep in step.
 */
#include "platform/ui/UIAlertView.h"

#include "platform/core/Localization.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace {

constexpr CGRect kScreen{0, 0, 320, 480};
// Centred across kScreen: 22 + 276 + 22 = 320. The views inside use the panel's own coordinates,
// so the button is centred by 79 + 118 + 79 = 276.
constexpr CGRect kPanel{22, 146, 276, 196};

}  // namespace

const ClassInfo& UIAlertView::classInfo() {
    static const ClassInfo info = ClassBuilder<UIAlertView, UIView>("UIAlertView")
                                      .selector("dismiss", &UIAlertView::dismiss)
                                      .build();
    return info;
}

std::shared_ptr<UIAlertView> UIAlertView::create(std::string title, std::string message) {
    auto alert = std::shared_ptr<UIAlertView>(new UIAlertView());
    // Kept out of the constructor because build() calls shared_from_this(), which works only once
    // a shared_ptr owns the alert. Until it has run, title() and message() would dereference null
    // labels.
    alert->build(std::move(title), std::move(message));
    return alert;
}

UIAlertView::UIAlertView() : UIView(kScreen) {}

void UIAlertView::build(std::string title, std::string message) {
    setName("alert");
    setBackgroundColor(UIColor::colorWithWhite(0, 0.55f));

    auto panel = UIView::create(kPanel);
    panel->setBackgroundColor(UIColor::colorWithRed(0.13f, 0.15f, 0.19f, 0.97f));
    addSubview(panel);

    m_title = UILabel::create(CGRect{12, 16, kPanel.size.width - 24, 24});
    m_title->setName("alertTitle");
    m_title->setText(std::move(title));
    m_title->setBold(true);
    m_title->setFontSize(18);
    m_title->setTextColor(UIColor::whiteColor());
    m_title->setTextAlignment(UITextAlignmentCenter);
    panel->addSubview(m_title);

    m_message = UILabel::create(CGRect{14, 46, kPanel.size.width - 28, 88});
    m_message->setName("alertMessage");
    m_message->setText(std::move(message));
    m_message->setFontSize(14);
    m_message->setNumberOfLines(0);
    m_message->setTextColor(UIColor::colorWithWhite(0.85f, 1));
    m_message->setTextAlignment(UITextAlignmentCenter);
    panel->addSubview(m_message);

    m_ok = UIButton::create(CGRect{79, 142, 118, 40});
    // The name stays the same in every language, while the title shown is translated.
    m_ok->setName(kOKTitle);
    m_ok->setTitle(_("OK"));
    m_ok->setTitleColor(UIColor::whiteColor());
    m_ok->setBackgroundColor(UIColor::colorWithRed(0.22f, 0.48f, 0.86f, 1));
    m_ok->addTarget(shared_from_this(), "dismiss", UIControlEventTouchUpInside);
    panel->addSubview(m_ok);
}

void UIAlertView::show() {
    auto window = UIApplication::sharedApplication()->keyWindow();
    if (!window) return;
    // Replaces the kScreen size given at construction, so that the dimming covers the actual
    // window.
    setFrame(window->bounds());
    window->addSubview(std::static_pointer_cast<UIView>(shared_from_this()));
}

void UIAlertView::dismiss() {
    // Leaving the superview may drop the last other reference; this one keeps the alert alive
    // until the method returns.
    auto protector = shared_from_this();
    removeFromSuperview();
}

std::shared_ptr<UIAlertView> UIAlertView::visibleAlert() {
    auto window = UIApplication::sharedApplication()->keyWindow();
    if (!window) return nullptr;
    for (const auto& view : window->subviews())
        if (auto alert = std::dynamic_pointer_cast<UIAlertView>(view)) return alert;
    return nullptr;
}

template <>
const platform::ClassRegistration<UIAlertView> platform::ClassRegistration<UIAlertView>::entry =
    platform::ClassRegistration<UIAlertView>()
        .trait<platform::AccessibilityFacts>([](const UIAlertView& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::Alert;
            d.name = v.title();
            d.description = v.message();
            d.states.add(platform::AccessibleState::Modal);
        });
