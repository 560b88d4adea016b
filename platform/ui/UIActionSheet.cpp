/*
 * Keeps a sheet as a list of button titles and turns them into views only when it is shown. Both
 * show methods find a window and go through show(), which stacks the title and buttons, puts the
 * sheet inside a dimming view over the whole window and slides it up. A button's index in the
 * title list is also its tag, and that is how a tap finds its way back to the delegate. The sheet
 * is taken down before the delegate hears of the tap.
 */
#include "platform/ui/UIActionSheet.h"

#include "platform/core/Localization.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace {
constexpr CGFloat kButtonHeight = 44, kGap = 8, kSide = 20, kTitleHeight = 30;
}

const ClassInfo& UIActionSheet::classInfo() {
    // show() wires its buttons by this selector string, so the two must stay the same.
    static const ClassInfo info = ClassBuilder<UIActionSheet, UIView>("UIActionSheet")
                                      .selector("buttonTapped:", &UIActionSheet::buttonTapped)
                                      .creatable()
                                      .build();
    return info;
}

template <>
const platform::ClassRegistration<UIActionSheet> platform::ClassRegistration<UIActionSheet>::entry =
    platform::ClassRegistration<UIActionSheet>()
        .property("title", &UIActionSheet::setTitle)
        .property("actionSheetStyle", &UIActionSheet::setActionSheetStyle)
        .trait<platform::AccessibilityFacts>([](const UIActionSheet& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::Dialog;
            d.name = v.title();
            d.states.add(platform::AccessibleState::Modal);
        });

UIActionSheet::UIActionSheet() = default;

std::shared_ptr<UIActionSheet> UIActionSheet::create() {
    return std::shared_ptr<UIActionSheet>(new UIActionSheet);
}

// The order of adding fixes the indexes the delegate receives: destructive first, then the others,
// cancel last. With a destructive button, two others and cancel they are 0, 1 and 2, and 3, and
// the first other index is 1.
std::shared_ptr<UIActionSheet> UIActionSheet::create(
    std::string title, std::weak_ptr<UIActionSheetDelegate> delegate,
    std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
    std::vector<std::string> otherButtonTitles) {
    auto sheet = create();
    sheet->m_title = std::move(title);
    sheet->m_delegate = std::move(delegate);
    if (destructiveButtonTitle)
        sheet->m_destructiveIndex = sheet->addButtonWithTitle(std::move(*destructiveButtonTitle));
    for (auto& other : otherButtonTitles) {
        NSInteger index = sheet->addButtonWithTitle(std::move(other));
        if (sheet->m_firstOtherIndex < 0) sheet->m_firstOtherIndex = index;
    }
    if (cancelButtonTitle)
        sheet->m_cancelIndex = sheet->addButtonWithTitle(std::move(*cancelButtonTitle));
    return sheet;
}

// Only the title is recorded; a button added while the sheet is up gets its view at the next
// show().
NSInteger UIActionSheet::addButtonWithTitle(std::string title) {
    m_titles.push_back(std::move(title));
    return static_cast<NSInteger>(m_titles.size()) - 1;
}

std::string UIActionSheet::buttonTitleAtIndex(NSInteger index) const {
    // An index outside the list, such as a negative one, gives an empty string.
    if (index < 0 || index >= numberOfButtons()) return {};
    return m_titles[static_cast<std::size_t>(index)];
}

void UIActionSheet::showFromToolbar(const std::shared_ptr<UIToolbar>& toolbar) {
    if (toolbar) show(toolbar->window());
}

void UIActionSheet::showInView(const std::shared_ptr<UIView>& view) {
    if (view) show(view->window());
}

void UIActionSheet::setActionSheetStyle(UIActionSheetStyle style) {
    if (style == m_style) return;
    m_style = style;
    setNeedsDisplay();
}

void UIActionSheet::draw(platform::Painter& painter,
                         const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    const CGRect b = shown.bounds;
    // Both black styles paint a flat fill, fully opaque or at 0.8; any other style gets the
    // gradient.
    if (m_style == UIActionSheetStyleBlackTranslucent || m_style == UIActionSheetStyleBlackOpaque)
        painter.fillRect(b, {0, 0, 0, m_style == UIActionSheetStyleBlackOpaque ? 1.0 : 0.8});
    else
        painter.fillGradient(b, {0.38, 0.42, 0.5, 0.92}, {0.16, 0.19, 0.25, 0.92});
    painter.fillRect(CGRectMake(b.origin.x, b.origin.y, b.size.width, 1), {0, 0, 0, 0.8});
}

void UIActionSheet::show(const std::shared_ptr<UIWindow>& window) {
    // A sheet already up is left as it is, so a second call neither rebuilds nor moves it.
    if (!window || m_visible) return;
    auto self = std::static_pointer_cast<UIActionSheet>(shared_from_this());
    const CGRect screen = window->bounds();

    // Views from an earlier showing are removed first, so the same sheet can be shown again
    // without doubled buttons.
    for (auto& b : m_buttons) b->removeFromSuperview();
    m_buttons.clear();
    if (m_titleLabel) m_titleLabel->removeFromSuperview();

    CGFloat y = kGap;
    if (!m_title.empty()) {
        m_titleLabel =
            UILabel::create(CGRectMake(kSide, y, screen.size.width - 2 * kSide, kTitleHeight));
        m_titleLabel->setText(m_title);
        m_titleLabel->setTextAlignment(UITextAlignmentCenter);
        m_titleLabel->setFontSize(13);
        m_titleLabel->setTextColor(UIColor::whiteColor());
        addSubview(m_titleLabel);
        y += kTitleHeight + kGap;
    }
    for (NSInteger i = 0; i < numberOfButtons(); ++i) {
        // A cancel button that is the only one gets no extra gap.
        if (i == m_cancelIndex && i > 0) y += kGap;  // the cancel button stands apart
        auto button = UIButton::buttonWithType(UIButtonTypeRoundedRect);
        const std::string& title = m_titles[static_cast<std::size_t>(i)];
        // The name keeps the untranslated title; only the text shown is translated.
        button->setName(title);
        button->setTitle(platform::translate(title));
        // buttonTapped() reads the index back from the tag.
        button->setTag(i);
        UIButtonChrome chrome;
        chrome.kind = UIButtonChrome::Kind::Sheet;
        chrome.sheetRole = i == m_destructiveIndex ? UIButtonChrome::SheetRole::Destructive
                           : i == m_cancelIndex    ? UIButtonChrome::SheetRole::Cancel
                                                   : UIButtonChrome::SheetRole::Plain;
        button->setChrome(chrome);
        if (i == m_destructiveIndex)
            button->setBackgroundColor(UIColor::colorWithRed(0.8f, 0.1f, 0.1f, 1));
        else if (i == m_cancelIndex)
            button->setBackgroundColor(UIColor::darkGrayColor());
        button->setFrame(CGRectMake(kSide, y, screen.size.width - 2 * kSide, kButtonHeight));
        button->addTarget(self, "buttonTapped:", UIControlEventTouchUpInside);
        addSubview(button);
        m_buttons.push_back(button);
        y += kButtonHeight + kGap;
    }
    // With a title, two plain buttons and cancel: the title starts at 8, the buttons at 46 and 98,
    // cancel at 158 after its extra gap, so y ends at 210 and the height is 218.
    const CGFloat height = y + kGap;
    setBackgroundColor(m_style == UIActionSheetStyleDefault
                           ? UIColor::colorWithRed(0.55f, 0.6f, 0.68f, 0.95f)
                           : UIColor::colorWithWhite(0.05f, 0.85f));

    auto dimming = UIView::create(screen);
    dimming->setBackgroundColor(UIColor::colorWithWhite(0, 0.4f));
    // Held weakly: the window's view tree keeps the dimming view, which in turn holds the sheet.
    m_dimming = dimming;
    const CGRect finalFrame = CGRectMake(0, screen.size.height - height, screen.size.width, height);
    // Placed one height lower before the animation begins, so that only the later setFrame() is
    // animated. A sheet 218 high in a window 480 high starts at 480 and ends at 262.
    setFrame(CGRectOffset(finalFrame, 0, height));
    dimming->addSubview(self);
    window->addSubview(dimming);
    m_visible = true;
    // The sheet rises from the bottom edge.
    UIView::beginAnimations();
    UIView::setAnimationDuration(0.3);
    setFrame(finalFrame);
    UIView::commitAnimations();
}

// Neither argument is used: the sheet goes at once and the delegate is not called from here.
// Clearing m_visible before the views are removed makes a nested call return early, and lets
// show() work again.
void UIActionSheet::dismissWithClickedButtonIndex(NSInteger, bool) {
    if (!m_visible) return;
    // The view tree may hold the last reference to the sheet, so this one keeps it alive while the
    // members below are used.
    auto protector = shared_from_this();
    m_visible = false;
    auto dimming = m_dimming.lock();
    removeFromSuperview();
    if (dimming) dimming->removeFromSuperview();
    m_dimming.reset();
}

void UIActionSheet::buttonTapped(std::shared_ptr<UIButton> button) {
    // A tap that arrives after the sheet has been dismissed is ignored, so one showing reports at
    // most one button.
    if (!button || !m_visible) return;
    auto self = std::static_pointer_cast<UIActionSheet>(shared_from_this());
    const NSInteger index = button->tag();
    // Dismissed first, so the delegate finds the sheet down and may show it again from its
    // callback; self keeps it alive for the call.
    dismissWithClickedButtonIndex(index, true);
    if (auto d = delegate()) d->actionSheet(self, index);
}
