#pragma once

// A bar of navigation items, 44 points high. It shows the top item: its title in a label
// named "title", its left and right bar button items as buttons (named as UIBarButtonItem
// says), and, when there is an item beneath and the top item has no left item and does not
// hide it, a back control named "back". A tap on the back control asks the delegate
// (navigationBarShouldPopItem) and then pops the top item; a navigation controller's bar pops
// the controller instead.

#include <memory>
#include <vector>

#include "platform/ui/UIView.h"

class UIButton;
class UILabel;

enum UIBarStyle : int {
    UIBarStyleDefault = 0,
    UIBarStyleBlack = 1,
    UIBarStyleBlackOpaque = 1,
    UIBarStyleBlackTranslucent = 2,
};

class UINavigationBarDelegate {
public:
    virtual ~UINavigationBarDelegate() = default;
    // Whether the back control may pop the item. Answering false and doing the pop itself is
    // how a navigation controller takes the back control over.
    virtual bool navigationBarShouldPopItem(UINavigationBar*, UINavigationItem*) { return true; }
};

class UINavigationBar : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static constexpr CGFloat kHeight = 44;

    // A bar of 320 x 44 at (0, 0).
    static std::shared_ptr<UINavigationBar> create();
    static std::shared_ptr<UINavigationBar> create(CGRect frame);

    UIBarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(UIBarStyle style);
    bool isTranslucent() const { return m_translucent || m_barStyle == UIBarStyleBlackTranslucent; }
    void setTranslucent(bool translucent);
    std::shared_ptr<UIColor> tintColor() const { return m_tintColor; }
    void setTintColor(std::shared_ptr<UIColor> color);

    const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<UINavigationItem>> items, bool animated = false);
    std::shared_ptr<UINavigationItem> topItem() const;
    std::shared_ptr<UINavigationItem> backItem() const;
    // pushNavigationItem:animated:; an item already on the bar is not pushed again.
    void pushNavigationItem(std::shared_ptr<UINavigationItem> item, bool animated);
    // popNavigationItemAnimated:; the popped item, or null when only one (or none) is left.
    std::shared_ptr<UINavigationItem> popNavigationItemAnimated(bool animated);

    std::shared_ptr<UINavigationBarDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UINavigationBarDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    // The views it shows for the top item.
    std::shared_ptr<UIButton> backButton() const { return m_backButton; }
    std::shared_ptr<UILabel> titleLabel() const { return m_titleLabel; }
    std::shared_ptr<UIButton> leftButton() const { return m_leftButton; }
    std::shared_ptr<UIButton> rightButton() const { return m_rightButton; }

    void layoutSubviews() override;
    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;
    // The back control's action.
    void back();

protected:
    UINavigationBar();
    explicit UINavigationBar(CGRect frame);

    void boundsDidChange() override { refresh(); }

private:
    void refresh();

    UIBarStyle m_barStyle = UIBarStyleDefault;
    bool m_translucent = false;
    std::shared_ptr<UIColor> m_tintColor;
    std::vector<std::shared_ptr<UINavigationItem>> m_items;
    std::weak_ptr<UINavigationBarDelegate> m_delegate;
    std::shared_ptr<UIButton> m_backButton;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIButton> m_leftButton;
    std::shared_ptr<UIButton> m_rightButton;
};
