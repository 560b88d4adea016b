/*
 * Describes a bar's button separately from the view that shows it, and makes that view on request.
 * kSystemItems, indexed by system item number, supplies names, English titles and spoken labels to
 * the lookups, barChrome() and makeButton(). Changes of title, style, image or system item are
 * announced through the m_changed handler, while setEnabled() goes straight to the live button
 * through m_view. A tap on the button comes back to sendAction(), which performs the stored action
 * on the target if that still exists.
 */
#include "platform/ui/UIBarButtonItem.h"

#include <array>

#include "platform/core/Localization.h"
#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIButton.h"

namespace {
// Titles in English: the item's view is named by its title (scripts tap "Done" in every
// language) and shows the title translated.
struct SystemItem {
    const char* name;
    // Empty for items drawn as a symbol and for the two spaces. N_ only marks the text for
    // translators; the lookup of the translation happens where it is used.
    const char* title;
    const char* spoken;  // what a screen reader calls a symbol
};
// A row's position is its UIBarButtonSystemItem value ("camera" is row 15), so rows must keep the
// order of the enum. The size is written out: removing a row without lowering 23 would still
// compile and leave null pointers in the last one.
constexpr std::array<SystemItem, 23> kSystemItems = {{
    {"done", N_("Done"), ""},
    {"cancel", N_("Cancel"), ""},
    {"edit", N_("Edit"), ""},
    {"save", N_("Save"), ""},
    {"add", "", N_("Add")},
    {"flexibleSpace", "", ""},
    {"fixedSpace", "", ""},
    {"compose", "", N_("Compose")},
    {"reply", "", N_("Reply")},
    {"action", "", N_("Share")},
    {"organize", "", N_("Organize")},
    {"bookmarks", "", N_("Bookmarks")},
    {"search", "", N_("Search")},
    {"refresh", "", N_("Refresh")},
    {"stop", "", N_("Stop")},
    {"camera", "", N_("Camera")},
    {"trash", "", N_("Delete")},
    {"play", "", N_("Play")},
    {"pause", "", N_("Pause")},
    {"rewind", "", N_("Rewind")},
    {"fastForward", "", N_("Fast Forward")},
    {"undo", N_("Undo"), ""},
    {"redo", N_("Redo"), ""},
}};
}  // namespace

namespace platform {

std::string_view systemItemName(UIBarButtonSystemItem item) {
    const int i = static_cast<int>(item);
    // The cast to a signed int lets one range check catch negative values as well as those past
    // the table.
    return i >= 0 && i < static_cast<int>(kSystemItems.size()) ? kSystemItems[i].name : "";
}

std::optional<UIBarButtonSystemItem> systemItemFromName(std::string_view name) {
    // The match is exact and case-sensitive: "camera" gives 15, "Camera" gives nothing.
    for (std::size_t i = 0; i < kSystemItems.size(); ++i)
        if (kSystemItems[i].name == name) return static_cast<UIBarButtonSystemItem>(i);
    return std::nullopt;
}

std::string_view systemItemTitle(UIBarButtonSystemItem item) {
    const int i = static_cast<int>(item);
    return i >= 0 && i < static_cast<int>(kSystemItems.size()) ? kSystemItems[i].title : "";
}

}  // namespace platform

const ClassInfo& UIBarButtonItem::classInfo() {
    static const ClassInfo info = ClassBuilder<UIBarButtonItem, Object>("UIBarButtonItem")
                                      .selector("sendAction", &UIBarButtonItem::sendAction)
                                      .outlet("target", &UIBarButtonItem::setTarget)
                                      .creatable()
                                      .build();
    return info;
}

template <>
const platform::ClassRegistration<UIBarButtonItem>
    platform::ClassRegistration<UIBarButtonItem>::entry =
        platform::ClassRegistration<UIBarButtonItem>()
            .property("title", &UIBarButtonItem::setTitle)
            .property("style", &UIBarButtonItem::setStyle)
            .property("image", &UIBarButtonItem::setImage)
            .property("enabled", &UIBarButtonItem::setEnabled)
            .property("width", &UIBarButtonItem::setWidth)
            .property("tag", &UIBarButtonItem::setTag)
            // A system item by number (15) or by name ("camera").
            .rawProperty("systemItem",
                         [](UIBarButtonItem& item,
                            const nlohmann::ordered_json& value) -> platform::ErrorOr<void> {
                             std::optional<UIBarButtonSystemItem> system;
                             if (value.is_string()) {
                                 // An unknown name leaves system empty, as does a number outside 0
                                 // to 22, and both end in the one error below. A number written as
                                 // a string, "15", is looked up as a name and so is refused.
                                 system = systemItemFromName(value.get<std::string>());
                             } else if (auto n = platform::layoutInteger(value);
                                        !n.isError() && n.value() >= 0 &&
                                        n.value() <= UIBarButtonSystemItemRedo) {
                                 system = static_cast<UIBarButtonSystemItem>(n.value());
                             }
                             if (!system)
                                 return platform::Error(_("expected a system item name or number"));
                             item.setSystemItem(system);
                             return {};
                         });

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::create() {
    return std::shared_ptr<UIBarButtonItem>(new UIBarButtonItem);
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::create(std::string title,
                                                         UIBarButtonItemStyle style,
                                                         const Id& target, std::string action) {
    auto item = create();
    // The fields are set directly, not through the setters: a new item has no handler to tell yet.
    item->m_title = std::move(title);
    item->m_style = style;
    item->m_target = target;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::create(UIBarButtonSystemItem systemItem,
                                                         const Id& target, std::string action) {
    auto item = create();
    item->m_systemItem = systemItem;
    item->m_style = UIBarButtonItemStyleBordered;
    item->m_target = target;
    item->m_action = std::move(action);
    return item;
}

void UIBarButtonItem::setStyle(UIBarButtonItemStyle style) {
    if (style == m_style) return;
    m_style = style;
    changed();
}

void UIBarButtonItem::changed() {
    if (m_changed) {
        // Runs a copy, so the handler may replace or clear m_changed while it is being called.
        auto handler = m_changed;
        handler();
    }
}

void UIBarButtonItem::setTitle(std::string title) {
    if (title == m_title) return;
    m_title = std::move(title);
    changed();
}

void UIBarButtonItem::setSystemItem(std::optional<UIBarButtonSystemItem> item) {
    // Unlike setTitle() and setStyle(), this does not compare with the old value, so setting the
    // same item again still calls the handler.
    m_systemItem = item;
    changed();
}

void UIBarButtonItem::setImage(std::shared_ptr<UIImage> image) {
    m_image = std::move(image);
    changed();
}

void UIBarButtonItem::setEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    // With no live button there is nothing to update; makeButton() applies m_enabled to the next
    // one.
    if (auto button = m_view.lock()) button->setEnabled(enabled);
}

std::string UIBarButtonItem::viewName() const {
    // The system item wins over the title here, though not in what is shown: a Done item titled
    // "Finish" is named "done" and displays "Finish".
    if (m_systemItem) return std::string(platform::systemItemName(*m_systemItem));
    return m_title;
}

bool UIBarButtonItem::isSpace() const {
    return m_systemItem && (*m_systemItem == UIBarButtonSystemItemFlexibleSpace ||
                            *m_systemItem == UIBarButtonSystemItemFixedSpace);
}

void UIBarButtonItem::sendAction() {
    // The action may release the item, for example by replacing the bar's contents; this reference
    // keeps it alive until the call returns.
    auto protector = shared_from_this();
    auto target = m_target.lock();
    // m_enabled is checked here too, because sendAction is a registered selector and can be called
    // without going through the button.
    if (!target || m_action.empty() || !m_enabled) return;
    target->performSelector(m_action, Value{Id(protector)});
}

UIButtonChrome UIBarButtonItem::barChrome(bool barBordersEveryButton) const {
    UIButtonChrome chrome;
    chrome.kind = UIButtonChrome::Kind::Bar;
    chrome.bordered = barBordersEveryButton || m_style != UIBarButtonItemStylePlain;
    // Either the style or the system item is enough. An empty m_systemItem compares unequal to any
    // value, so it needs no check of its own here or below.
    chrome.done = m_style == UIBarButtonItemStyleDone || m_systemItem == UIBarButtonSystemItemDone;
    if (m_systemItem == UIBarButtonSystemItemCamera)
        chrome.symbol = UIButtonChrome::Symbol::Camera;
    else if (m_systemItem == UIBarButtonSystemItemAction)
        chrome.symbol = UIButtonChrome::Symbol::Action;
    // An image takes the place of the text. Otherwise the item's own title comes first and the
    // system title second; a camera item without a title ends up with its symbol and no system
    // text.
    if (!m_image) {
        chrome.title = m_title;
        if (chrome.title.empty() && m_systemItem)
            chrome.title = std::string(platform::systemItemTitle(*m_systemItem));
        chrome.title = platform::translate(chrome.title);
    }
    return chrome;
}

std::shared_ptr<UIButton> UIBarButtonItem::makeButton() {
    auto button = UIButton::create();
    button->setName(viewName());
    std::string title = m_title;
    if (m_systemItem && title.empty()) {
        title = std::string(platform::systemItemTitle(*m_systemItem));
        const auto i = static_cast<std::size_t>(*m_systemItem);
        // Reached when there is no text to read out, so the label comes from the spoken column.
        // The index is unsigned, so a negative item number becomes huge and fails this same check.
        if (title.empty() && i < kSystemItems.size())
            button->setAccessibilityLabel(platform::translate(kSystemItems[i].spoken));
    }
    button->setTitle(platform::translate(title));
    if (m_image) button->setImage(m_image);
    button->setEnabled(m_enabled);
    button->addTarget(shared_from_this(), "sendAction", UIControlEventTouchUpInside);
    // Remembers the latest button only: after a second call, setEnabled() no longer reaches the
    // first one.
    m_view = button;
    return button;
}
