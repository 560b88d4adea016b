#pragma once

// A bar of bar button items, 44 points high, laid out from the left; flexible spaces share
// what is left, fixed spaces take their width. Each item shows as a button named as
// UIBarButtonItem says.

#include <memory>
#include <vector>

#include "platform/ui/UINavigationBar.h"

class UIToolbar : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIToolbar> create();
    static std::shared_ptr<UIToolbar> create(CGRect frame);

    UIBarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(UIBarStyle style);
    bool isTranslucent() const { return m_translucent || m_barStyle == UIBarStyleBlackTranslucent; }
    void setTranslucent(bool translucent);
    std::shared_ptr<UIColor> tintColor() const { return m_tintColor; }
    void setTintColor(std::shared_ptr<UIColor> color);

    const std::vector<std::shared_ptr<UIBarButtonItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated = false);

    void layoutSubviews() override;
    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;

protected:
    UIToolbar();
    explicit UIToolbar(CGRect frame);

    void boundsDidChange() override { refresh(); }

private:
    void refresh();

    UIBarStyle m_barStyle = UIBarStyleDefault;
    bool m_translucent = false;
    std::shared_ptr<UIColor> m_tintColor;
    std::vector<std::shared_ptr<UIBarButtonItem>> m_items;
    std::vector<std::shared_ptr<UIButton>> m_buttons;
};
