#pragma once

// A panel of buttons that rises over a dimmed screen. The buttons are real UIButtons named
// by their titles. Indexes: the destructive button first (if any), then the other buttons in
// order, then the cancel button (if any); buttons added later follow. For a sheet with title
// "", cancel "Cancel" and others "Email Photo", "Copy to Clipboard" the indexes are 0
// "Email Photo", 1 "Copy to Clipboard", 2 "Cancel".
//
// A tap on a button dismisses the sheet (it leaves the screen) and then tells the delegate
// the button's index. While shown, the sheet is kept by the window it is shown in.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UIView.h"

class UIButton;
class UILabel;
class UIToolbar;

enum UIActionSheetStyle : int {
    UIActionSheetStyleAutomatic = -1,
    UIActionSheetStyleDefault = 0,
    UIActionSheetStyleBlackTranslucent = 2,
    UIActionSheetStyleBlackOpaque = 1,
};

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    // actionSheet:clickedButtonAtIndex:
    virtual void actionSheet(std::shared_ptr<UIActionSheet> actionSheet, NSInteger buttonIndex) = 0;
};

class UIActionSheet : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UIActionSheet> create();
    // initWithTitle:delegate:cancelButtonTitle:destructiveButtonTitle:otherButtonTitles:
    static std::shared_ptr<UIActionSheet> create(std::string title,
                                                 std::weak_ptr<UIActionSheetDelegate> delegate,
                                                 std::optional<std::string> cancelButtonTitle,
                                                 std::optional<std::string> destructiveButtonTitle,
                                                 std::vector<std::string> otherButtonTitles);

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    std::shared_ptr<UIActionSheetDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UIActionSheetDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    UIActionSheetStyle actionSheetStyle() const { return m_style; }
    void setActionSheetStyle(UIActionSheetStyle style);
    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;

    // Returns the new button's index.
    NSInteger addButtonWithTitle(std::string title);
    NSInteger numberOfButtons() const { return static_cast<NSInteger>(m_titles.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(NSInteger index) const;
    // -1 when there is none.
    NSInteger cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(NSInteger index) { m_cancelIndex = index; }
    NSInteger destructiveButtonIndex() const { return m_destructiveIndex; }
    void setDestructiveButtonIndex(NSInteger index) { m_destructiveIndex = index; }
    NSInteger firstOtherButtonIndex() const { return m_firstOtherIndex; }

    // Shows the sheet at the bottom of the toolbar's window (over the toolbar), or of the
    // view's window. Does nothing for a view that is in no window, or when already shown.
    void showFromToolbar(const std::shared_ptr<UIToolbar>& toolbar);
    void showInView(const std::shared_ptr<UIView>& view);
    // Takes the sheet off the screen without a report (a tap on a button reports).
    void dismissWithClickedButtonIndex(NSInteger buttonIndex, bool animated);
    bool isVisible() const { return m_visible; }
    // The button views while shown (index order).
    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return m_buttons; }
    // The dimmed view over the screen that holds the sheet while shown.
    std::shared_ptr<UIView> dimmingView() const { return m_dimming.lock(); }

protected:
    UIActionSheet();

private:
    void show(const std::shared_ptr<UIWindow>& window);
    void buttonTapped(std::shared_ptr<UIButton> button);

    std::string m_title;
    std::weak_ptr<UIActionSheetDelegate> m_delegate;
    UIActionSheetStyle m_style = UIActionSheetStyleAutomatic;
    std::vector<std::string> m_titles;
    NSInteger m_cancelIndex = -1;
    NSInteger m_destructiveIndex = -1;
    NSInteger m_firstOtherIndex = -1;
    bool m_visible = false;
    std::weak_ptr<UIView> m_dimming;  // the dimming view holds the sheet, not the reverse
    std::vector<std::shared_ptr<UIButton>> m_buttons;
    std::shared_ptr<UILabel> m_titleLabel;
};
