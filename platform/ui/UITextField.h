#pragma once

// One line of editable text. A tap makes it the window's first responder (the focused
// field); the window hands typed text (insertText) and keys (handleKey) to it. Each change
// sends EditingChanged; Return ends editing and sends EditingDidEndOnExit.

#include <memory>
#include <string>

#include "platform/ui/UIControl.h"

enum UITextBorderStyle : int {
    UITextBorderStyleNone = 0,
    UITextBorderStyleLine = 1,
    UITextBorderStyleBezel = 2,
    UITextBorderStyleRoundedRect = 3,
};

class UITextField : public UIControl {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UITextField> create();
    static std::shared_ptr<UITextField> create(CGRect frame);

    const std::string& text() const { return m_text; }
    // Sends nothing.
    void setText(std::string text);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder);
    CGFloat fontSize() const { return m_fontSize; }
    void setFontSize(CGFloat size);
    std::shared_ptr<UIColor> textColor() const { return m_textColor; }
    void setTextColor(std::shared_ptr<UIColor> color);
    UITextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(UITextBorderStyle style);
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure);
    bool isEditing() const { return m_editing; }

    // Typed text (UTF-8), appended at the end; ignored unless editing.
    void insertText(std::string_view text);
    // Removes the last character (a whole UTF-8 sequence).
    void deleteBackward();

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override { return m_editing; }

    void endTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;
    // A text field shows the same whether enabled or not.
    double stateAlpha() const override { return 1; }

protected:
    UITextField();
    explicit UITextField(CGRect frame);

private:
    friend class UIWindow;
    void returnKey();

    std::string m_text;
    std::string m_placeholder;
    CGFloat m_fontSize = 17;
    std::shared_ptr<UIColor> m_textColor;
    UITextBorderStyle m_borderStyle = UITextBorderStyleNone;
    bool m_secure = false;
    bool m_editing = false;
};
