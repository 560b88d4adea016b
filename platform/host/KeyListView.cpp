/*
 * Puts the table of keys on a panel over the key window and takes it away again. The way in is
 * toggle, which asks shown for a list already among the window's subviews and closes it, or else
 * makes one, fills it with build and adds it. This code stores no pointer to the list, so the
 * window's subviews tell whether it is open. The texts are fetched and translated while building,
 * so each opening makes a fresh list.
 */
#include "platform/host/KeyListView.h"

#include <algorithm>
#include <vector>

#include "platform/core/Localization.h"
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
// The row height that goes with kFontSize. build scales both together, so text of 9.5 gets rows of
// 11.4.
constexpr CGFloat kRow = 12;
constexpr CGFloat kFontSize = 10;
// Below this a line is too small to read: it is cut off instead.
constexpr CGFloat kSmallestFontSize = 7;
// Room for "Ctrl+Left, Ctrl+Right", and for the deeds, one line each (the table keeps them
// short).
constexpr CGFloat kKeysWidth = 130;
constexpr CGFloat kInset = 8;

}  // namespace

// The name "close" registered here is the one build gives to the button's target, so the two
// strings must stay the same.
const ClassInfo& KeyListView::classInfo() {
    static const ClassInfo info = ClassBuilder<KeyListView, UIView>("KeyListView")
                                      .selector("close", &KeyListView::close)
                                      .build();
    return info;
}

// A first frame only: toggle replaces it with the window's bounds before the list is added.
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
    // build hands out shared_from_this, which needs a shared_ptr that already owns the object.
    // That is why it is a separate call here and not part of the constructor.
    auto list = std::shared_ptr<KeyListView>(new KeyListView());
    list->build();
    list->setFrame(window->bounds());
    window->dropFocus();
    window->addSubview(list);
}

void KeyListView::close() {
    // Removal can drop the window's reference, perhaps the last one, so this one keeps the object
    // alive until the function returns. The window is asked for first, while the list is still in
    // it.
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
    title->setText(_("Keys"));
    title->setBold(true);
    title->setFontSize(16);
    title->setTextColor(UIColor::whiteColor());
    title->setTextAlignment(UITextAlignmentCenter);
    panel->addSubview(title);

    // The lines at the largest size that fits them all above Close, from kFontSize down; a
    // text too long for its column (a longer translation) goes on over the next lines.
    const CGFloat bottom = kPanel.size.height - 40;
    std::vector<std::shared_ptr<UILabel>> labels;
    // Tries sizes 10, 9.5 and so on down to 7, throwing away the labels of the last try each time.
    // Halves are exact in binary, so the steps land on 7 itself.
    for (CGFloat size = kFontSize;; size -= 0.5f) {
        for (const auto& label : labels) label->removeFromSuperview();
        labels.clear();
        const CGFloat row = size * kRow / kFontSize;
        // Its height: as many rows as its text needs, up to three.
        auto line = [&](CGFloat y, const std::string& text, CGFloat x, CGFloat width, bool bold) {
            auto label = UILabel::create(CGRectMake(x, y, width, row));
            label->setText(text);
            label->setFontSize(size);
            label->setBold(bold);
            label->setNumberOfLines(0);
            label->setTextColor(UIColor::colorWithWhite(bold ? 1.0f : 0.85f, 1));
            // The label grows a row at a time and stops as soon as its text fits. At size 10 its
            // height is 12, 24 or 36.
            for (int rows = 2; rows <= 3 && !label->showsWholeText(); ++rows)
                label->setFrame(CGRectMake(x, y, width, row * CGFloat(rows)));
            panel->addSubview(label);
            labels.push_back(label);
            return label->frame().size.height;
        };
        CGFloat y = 30;
        std::string where;
        for (const KeyHelpLine& help : keyHelpLines()) {
            // A heading is made whenever the place differs from the line before, so lines of one
            // place must be neighbours or their heading repeats.
            if (help.where != where) {
                where = help.where;
                // The 2 added afterwards makes up for the 2 left above: from y 30, a heading 12
                // high covers 32 to 44 and y becomes 44.
                y += line(y + 2, where, kInset, kPanel.size.width - 2 * kInset, true) + 2;
            }
            const CGFloat keys = line(y, help.keys, kInset + 4, kKeysWidth - 6, true);
            const CGFloat does = line(y, help.does, kInset + kKeysWidth,
                                      kPanel.size.width - kKeysWidth - 2 * kInset + 4, false);
            // The taller column sets the step, so a wrapped deed does not run into the next line's
            // keys.
            y += std::max(keys, does);
        }
        const bool whole = std::all_of(labels.begin(), labels.end(),
                                       [](const auto& label) { return label->showsWholeText(); });
        // The lines must end by 428, just above the button at 432. The smallest size is taken
        // whether or not it fits, which also ends the loop.
        if ((whole && y <= bottom) || size <= kSmallestFontSize) break;
    }

    auto close = UIButton::create(
        CGRectMake((kPanel.size.width - 118) / 2, kPanel.size.height - 36, 118, 30));
    close->setName(kCloseTitle);
    close->setTitle(_(kCloseTitle));
    close->setTitleColor(UIColor::whiteColor());
    close->setBackgroundColor(UIColor::colorWithRed(0.22f, 0.48f, 0.86f, 1));
    close->addTarget(shared_from_this(), "close", UIControlEventTouchUpInside);
    panel->addSubview(close);
}

}  // namespace platform

// Gives accessibility the list as a modal dialog, under the same translated name as the title on
// the panel.
template <>
const platform::ClassRegistration<platform::KeyListView>
    platform::ClassRegistration<platform::KeyListView>::entry =
        platform::ClassRegistration<platform::KeyListView>().trait<platform::AccessibilityFacts>(
            [](const platform::KeyListView&, platform::AccessibleDescription& d) {
                d.role = platform::AccessibleRole::Dialog;
                d.name = _("Keys");
                d.states.add(platform::AccessibleState::Modal);
            });
