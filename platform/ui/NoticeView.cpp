/*
 * Builds a timed notice and keeps track of the one on show. post() dismisses any earlier notice,
 * lays out the new one, puts it in the key window, records it and starts its timer. The timer, a
 * press of the button and a newer post() all end in dismiss(), which drops the action before
 * taking the view away. The window's view tree is what keeps a posted notice on show, since the
 * record and the timer hold only weak references.
 */
#include "platform/ui/NoticeView.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Localization.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace {

constexpr CGFloat kButtonWidth = 72;
constexpr CGFloat kInset = 10;
constexpr CGFloat kTitleMargin = 6;

std::weak_ptr<NoticeView>& shownNotice() {
    static std::weak_ptr<NoticeView> shown;
    return shown;
}

}  // namespace

const ClassInfo& NoticeView::classInfo() {
    // The selector string must match the one build() passes to addTarget().
    static const ClassInfo info = ClassBuilder<NoticeView, UIView>("NoticeView")
                                      .selector("performAction", &NoticeView::performAction)
                                      .build();
    return info;
}

NoticeView::NoticeView() : UIView(kFrame) {}

std::shared_ptr<NoticeView> NoticeView::post(std::string text, std::optional<Action> action) {
    // The old notice goes even if no key window is found and nothing replaces it.
    if (auto old = current()) old->dismiss();
    auto window = UIApplication::sharedApplication()->keyWindow();
    if (!window) return nullptr;
    auto notice = std::shared_ptr<NoticeView>(new NoticeView());
    // The action must be set before build(), which reads hasAction() to choose the layout; build()
    // also needs the shared_ptr to exist, for shared_from_this().
    notice->m_action = std::move(action);
    notice->build(std::move(text));
    window->addSubview(notice);
    shownNotice() = notice;
    std::weak_ptr<NoticeView> weak = notice;
    notice->m_timer.start(notice->hasAction() ? kActionSeconds : kSeconds, [weak] {
        if (auto shown = weak.lock()) shown->dismiss();
    });
    return notice;
}

std::shared_ptr<NoticeView> NoticeView::current() {
    // A notice can outlive its time on screen if a caller holds it, so having a superview is
    // checked too.
    auto notice = shownNotice().lock();
    return notice && notice->superview() ? notice : nullptr;
}

void NoticeView::build(std::string text) {
    setName("notice");
    setBackgroundColor(UIColor::colorWithWhite(0, 0.7f));
    // The button is as wide as its title needs (a translation may be longer than "Undo").
    CGFloat buttonWidth = kButtonWidth;
    if (hasAction()) {
        m_button = UIButton::create(CGRectMake(0, 7, kButtonWidth, 30));
        m_button->setTitle(platform::translate(m_action->title));
        if (const auto& title = m_button->titleLabel())
            buttonWidth = std::max(kButtonWidth, std::ceil(title->textWidth()) + 2 * kTitleMargin);
    }
    // For a title 80.3 wide the button is 81 + 12 = 93 and takes 103 of room: the label gets 300 -
    // 20 - 103 = 177 and ends at 187, 10 short of the button at 197.
    const CGFloat buttonRoom = hasAction() ? buttonWidth + kInset : 0;
    m_label = UILabel::create(
        CGRectMake(kInset, 0, kFrame.size.width - 2 * kInset - buttonRoom, kFrame.size.height));
    m_label->setName("noticeText");
    m_label->setText(std::move(text));
    m_label->setTextColor(UIColor::whiteColor());
    m_label->setTextAlignment(hasAction() ? UITextAlignmentLeft : UITextAlignmentCenter);
    m_label->setFontSize(14);
    m_label->setBold(true);
    m_label->setNumberOfLines(2);
    m_label->setUserInteractionEnabled(false);
    addSubview(m_label);
    if (!hasAction()) return;
    m_button->setFrame(CGRectMake(kFrame.size.width - kInset - buttonWidth, 7, buttonWidth, 30));
    // The name is the untranslated title, so it is the same in every language.
    m_button->setName(m_action->title);
    m_button->setTitleColor(UIColor::whiteColor());
    m_button->setBackgroundColor(UIColor::colorWithRed(0.22f, 0.48f, 0.86f, 1));
    m_button->addTarget(shared_from_this(), "performAction", UIControlEventTouchUpInside);
    addSubview(m_button);
}

const std::string& NoticeView::text() const { return m_label->text(); }

bool NoticeView::performAction() {
    if (!m_action) return false;
    auto protector = shared_from_this();
    // Moved out first because dismiss() resets m_action; the callback then runs with this notice
    // gone and may post another.
    auto perform = std::move(m_action->perform);
    dismiss();
    if (perform) perform();
    return true;
}

void NoticeView::dismiss() {
    // A notice gone, by time or replaced, can no longer act.
    m_action.reset();
    m_timer.stop();
    // Removal may drop the last strong reference, so this one lasts until the function returns.
    auto protector = shared_from_this();
    removeFromSuperview();
}

std::shared_ptr<UIView> NoticeView::hitTest(CGPoint point, UIEvent* event) {
    // The text lets touches through to what lies under it; only the button takes them.
    auto hit = UIView::hitTest(point, event);
    if (!hit || !m_button) return nullptr;
    return hit == m_button || hit->isDescendantOfView(m_button.get()) ? hit : nullptr;
}

template <>
const platform::ClassRegistration<NoticeView> platform::ClassRegistration<NoticeView>::entry =
    platform::ClassRegistration<NoticeView>()
        .trait<platform::AccessibilityFacts>([](const NoticeView& v, platform::AccessibleDescription& d) {
            // Said as it comes; its action's button stays an object of its own.
            d.role = platform::AccessibleRole::Notification;
            d.name = v.text();
        });
