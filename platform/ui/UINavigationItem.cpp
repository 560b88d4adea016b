/*
 * Holds the title and bar button items of one navigation level and tells its listener when one of
 * them changes. The setters store the new value first and then call changed(), which runs the
 * function given to setChangeHandler, so the handler already reads the new state. The left and
 * right outlets of layouts go through the same setters.
 */
#include "platform/ui/UINavigationItem.h"

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIBarButtonItem.h"

const ClassInfo& UINavigationItem::classInfo() {
    static const ClassInfo info =
        ClassBuilder<UINavigationItem, Object>("UINavigationItem")
            .outlet("rightBarButtonItem", &UINavigationItem::setRightOutlet)
            .outlet("leftBarButtonItem", &UINavigationItem::setLeftOutlet)
            .outlet("backBarButtonItem", &UINavigationItem::setBackBarButtonItem)
            .creatable()
            .build();
    return info;
}

template <>
const platform::ClassRegistration<UINavigationItem>
    platform::ClassRegistration<UINavigationItem>::entry =
        platform::ClassRegistration<UINavigationItem>()
            .text("title", &UINavigationItem::setTitle)
            .text("prompt", &UINavigationItem::setPrompt)
            .property("hidesBackButton", &UINavigationItem::setHidesBackButton);

std::shared_ptr<UINavigationItem> UINavigationItem::create() {
    return std::shared_ptr<UINavigationItem>(new UINavigationItem);
}

std::shared_ptr<UINavigationItem> UINavigationItem::create(std::string title) {
    auto item = create();
    item->m_title = std::move(title);
    return item;
}

void UINavigationItem::changed() {
    if (m_changed) {
        // Runs a copy, so a handler that replaces or clears itself through setChangeHandler does
        // not destroy the function while it is still executing.
        auto handler = m_changed;
        handler();
    }
}

void UINavigationItem::setTitle(std::string title) {
    // An equal title stops here, so setting the same text again causes no refresh.
    if (title == m_title) return;
    m_title = std::move(title);
    changed();
}

void UINavigationItem::setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool) {
    if (item == m_right) return;
    m_right = std::move(item);
    changed();
}

void UINavigationItem::setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool) {
    if (item == m_left) return;
    m_left = std::move(item);
    changed();
}

void UINavigationItem::setBackBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
    // Not compared with the old item: setting the same back item again still runs the handler.
    m_back = std::move(item);
    changed();
}

void UINavigationItem::setHidesBackButton(bool hides, bool) {
    if (hides == m_hidesBackButton) return;
    m_hidesBackButton = hides;
    changed();
}
