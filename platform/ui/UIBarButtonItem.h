#pragma once

// A button of a navigation bar or toolbar: a title, or a system item. The bar that shows it
// makes a UIButton named by the title, or for a system item by the item's name ("camera",
// "action", "cancel", ...). A tap sends the action by name to the target (not retained) with
// the item as the argument.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/Forward.h"

enum UIBarButtonSystemItem : int {
    UIBarButtonSystemItemDone = 0,
    UIBarButtonSystemItemCancel = 1,
    UIBarButtonSystemItemEdit = 2,
    UIBarButtonSystemItemSave = 3,
    UIBarButtonSystemItemAdd = 4,
    UIBarButtonSystemItemFlexibleSpace = 5,
    UIBarButtonSystemItemFixedSpace = 6,
    UIBarButtonSystemItemCompose = 7,
    UIBarButtonSystemItemReply = 8,
    UIBarButtonSystemItemAction = 9,
    UIBarButtonSystemItemOrganize = 10,
    UIBarButtonSystemItemBookmarks = 11,
    UIBarButtonSystemItemSearch = 12,
    UIBarButtonSystemItemRefresh = 13,
    UIBarButtonSystemItemStop = 14,
    UIBarButtonSystemItemCamera = 15,
    UIBarButtonSystemItemTrash = 16,
    UIBarButtonSystemItemPlay = 17,
    UIBarButtonSystemItemPause = 18,
    UIBarButtonSystemItemRewind = 19,
    UIBarButtonSystemItemFastForward = 20,
    UIBarButtonSystemItemUndo = 21,
    UIBarButtonSystemItemRedo = 22,
};

enum UIBarButtonItemStyle : int {
    UIBarButtonItemStylePlain = 0,
    UIBarButtonItemStyleBordered = 1,
    UIBarButtonItemStyleDone = 2,
};

namespace platform {
// "done", "cancel", "edit", "save", "add", "flexibleSpace", "fixedSpace", "compose", "reply",
// "action", "organize", "bookmarks", "search", "refresh", "stop", "camera", "trash", "play",
// "pause", "rewind", "fastForward", "undo", "redo"; empty for other values.
std::string_view systemItemName(UIBarButtonSystemItem item);
std::optional<UIBarButtonSystemItem> systemItemFromName(std::string_view name);
// The text the platform shows on a system item that has words ("Done", "Cancel", ...);
// empty for the symbols (camera, action, ...).
std::string_view systemItemTitle(UIBarButtonSystemItem item);
}  // namespace platform

struct UIButtonChrome;

class UIBarButtonItem : public Object {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIBarButtonItem> create();
    // initWithTitle:style:target:action:
    static std::shared_ptr<UIBarButtonItem> create(std::string title, UIBarButtonItemStyle style,
                                                   const Id& target, std::string action);
    // initWithBarButtonSystemItem:target:action:
    static std::shared_ptr<UIBarButtonItem> create(UIBarButtonSystemItem systemItem,
                                                   const Id& target, std::string action);

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    UIBarButtonItemStyle style() const { return m_style; }
    void setStyle(UIBarButtonItemStyle style);
    std::optional<UIBarButtonSystemItem> systemItem() const { return m_systemItem; }
    void setSystemItem(std::optional<UIBarButtonSystemItem> item);
    const std::shared_ptr<UIImage>& image() const { return m_image; }
    void setImage(std::shared_ptr<UIImage> image);
    Id target() const { return m_target.lock(); }
    void setTarget(const Id& target) { m_target = target; }
    const std::string& action() const { return m_action; }
    void setAction(std::string action) { m_action = std::move(action); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    CGFloat width() const { return m_width; }
    void setWidth(CGFloat width) { m_width = width; }
    NSInteger tag() const { return m_tag; }
    void setTag(NSInteger tag) { m_tag = tag; }

    // The name of the view a bar makes for the item: the system item's name, else the title.
    std::string viewName() const;
    bool isSpace() const;
    // Sends the action to the target with the item as the argument (what a tap does).
    void sendAction();
    // Makes the button a bar shows for the item: named by viewName(), titled, its tap sending
    // the item's action.
    std::shared_ptr<UIButton> makeButton();
    // How a bar shows the item's button; a navigation bar borders every button.
    UIButtonChrome barChrome(bool barBordersEveryButton) const;
    // The view the bar currently shows for the item, if any.
    std::shared_ptr<UIButton> view() const { return m_view.lock(); }

    // Bars refresh their views when an item changes.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }
    void setView(const std::shared_ptr<UIButton>& view) { m_view = view; }

protected:
    UIBarButtonItem() = default;

private:
    void changed();

    std::string m_title;
    UIBarButtonItemStyle m_style = UIBarButtonItemStylePlain;
    std::optional<UIBarButtonSystemItem> m_systemItem;
    std::shared_ptr<UIImage> m_image;
    std::weak_ptr<Object> m_target;
    std::string m_action;
    bool m_enabled = true;
    CGFloat m_width = 0;
    NSInteger m_tag = 0;
    std::weak_ptr<UIButton> m_view;
    std::function<void()> m_changed;
};
