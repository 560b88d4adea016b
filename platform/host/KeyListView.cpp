#include "platform/host/KeyListView.h"

#include "platform/host/KeyCommands.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace platform {

namespace {

constexpr CGRect kScreen{{0, 0}, {320, 480}};
constexpr CGRect kPanel{{4, 6}, {312, 468}};
constexpr CGFloat kRow = 12;
constexpr CGFloat kFontSize = 10;
// Room for "Ctrl+Left, Ctrl+Right", and for the deeds, one line each (the table keeps them
// short).
constexpr CGFloat kKeysWidth = 130;
constexpr CGFloat kInset = 8;

}  // namespace

const ClassInfo& KeyListView::classInfo() {
    static const ClassInfo info = ClassBuilder<KeyListView, UIView>("KeyListView")
                                      .selector("close", &KeyListView::close)
                                      .build();
    return info;
}

KeyListView::KeyListView() : UIView(kScreen) {}

std::shared_ptr<KeyListView> KeyListView::shown() {
    auto window = UIApplication::sharedApplication()->keyWindow();
    if (!window) return nullptr;
    for (const auto& view : window->subviews())
        if (auto list = std::dynamic_pointer_cast<KeyListView>(view)) return list;
    return nullptr;
}

void KeyListView::toggle() {
    if (auto list = shown()) {
        list->close();
        return;
    }
    auto window = UIApplication::sharedApplication()->keyWindow();
    if (!window) return;
    auto list = std::shared_ptr<KeyListView>(new KeyListView());
    list->build();
    list->setFrame(window->bounds());
    window->dropFocus();
    window->addSubview(list);
}

void KeyListView::close() {
    auto protector = shared_from_this();
    if (auto window = this->window()) window->dropFocus();
    removeFromSuperview();
}

void KeyListView::build() {
    setName("keyList");
    setBackgroundColor(UIColor::colorWithWhite(0, 0.55f));
    auto panel = UIView::create(kPanel);
    panel->setBackgroundColor(UIColor::colorWithRed(0.13f, 0.15f, 0.19f, 0.97f));
    addSubview(panel);

    auto title = UILabel::create(CGRectMake(kInset, 6, kPanel.size.width - 2 * kInset, 22));
    title->setText("Keys");
    title->setBold(true);
    title->setFontSize(16);
    title->setTextColor(UIColor::whiteColor());
    title->setTextAlignment(UITextAlignmentCenter);
    panel->addSubview(title);

    auto line = [&](CGFloat y, const std::string& text, CGFloat x, CGFloat width, bool bold) {
        auto label = UILabel::create(CGRectMake(x, y, width, kRow));
        label->setText(text);
        label->setFontSize(kFontSize);
        label->setBold(bold);
        label->setTextColor(UIColor::colorWithWhite(bold ? 1.0f : 0.85f, 1));
        panel->addSubview(label);
    };
    CGFloat y = 30;
    std::string where;
    for (const KeyHelpLine& help : keyHelpLines()) {
        if (help.where != where) {
            where = help.where;
            line(y + 2, where, kInset, kPanel.size.width - 2 * kInset, true);
            y += kRow + 2;  // a section's title a little apart
        }
        line(y, help.keys, kInset + 4, kKeysWidth - 6, true);
        line(y, help.does, kInset + kKeysWidth, kPanel.size.width - kKeysWidth - 2 * kInset + 4,
             false);
        y += kRow;
    }

    auto close = UIButton::create(
        CGRectMake((kPanel.size.width - 118) / 2, kPanel.size.height - 36, 118, 30));
    close->setName(kCloseTitle);
    close->setTitle(kCloseTitle);
    close->setTitleColor(UIColor::whiteColor());
    close->setBackgroundColor(UIColor::colorWithRed(0.22f, 0.48f, 0.86f, 1));
    close->addTarget(shared_from_this(), "close", UIControlEventTouchUpInside);
    panel->addSubview(close);
}

}  // namespace platform

template <>
const platform::ClassRegistration<platform::KeyListView>
    platform::ClassRegistration<platform::KeyListView>::entry =
        platform::ClassRegistration<platform::KeyListView>().trait<platform::AccessibilityFacts>(
            [](const platform::KeyListView&, platform::AccessibleDescription& d) {
                d.role = platform::AccessibleRole::Dialog;
                d.name = "Keys";
                d.states.add(platform::AccessibleState::Modal);
            });
