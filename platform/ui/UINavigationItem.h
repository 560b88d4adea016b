#pragma once

// What a navigation bar shows for one level: a title and bar button items. The back item is
// what the next level's back control shows (its title, else this item's title, else "Back").

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/ui/Forward.h"

class UINavigationItem : public Object {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UINavigationItem> create();
    // initWithTitle:
    static std::shared_ptr<UINavigationItem> create(std::string title);

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool animated = false);
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const { return m_left; }
    void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool animated = false);
    std::shared_ptr<UIBarButtonItem> backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(std::shared_ptr<UIBarButtonItem> item);
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);
    const std::string& prompt() const { return m_prompt; }
    void setPrompt(std::string prompt) { m_prompt = std::move(prompt); }

    // The bar showing the item refreshes itself on a change.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

protected:
    UINavigationItem() = default;

private:
    void changed();
    // Outlets of layouts.
    void setRightOutlet(std::shared_ptr<UIBarButtonItem> item) { setRightBarButtonItem(item); }
    void setLeftOutlet(std::shared_ptr<UIBarButtonItem> item) { setLeftBarButtonItem(item); }

    std::string m_title;
    std::string m_prompt;
    std::shared_ptr<UIBarButtonItem> m_right;
    std::shared_ptr<UIBarButtonItem> m_left;
    std::shared_ptr<UIBarButtonItem> m_back;
    bool m_hidesBackButton = false;
    std::function<void()> m_changed;
};
