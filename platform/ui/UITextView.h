#pragma once

// Editable text on as many lines as it has, drawn wrapped to the view's width and clipped to
// its bounds (it does not scroll). A tap makes it the focused text view of its window; typed
// text (insertText) goes in at the end and Return inserts a newline instead of ending the
// editing, as in the body of a mail.
//
// The window's own focus knows only text fields, so a text view keeps its focus beside it:
// becoming first responder resigns the window's focused field, and a field that begins
// editing afterwards (or another text view) takes the focus back. Hosts hand input to
// platform::insertTextInWindow / handleKeyInWindow, which try the focused field first, then
// the focused text view.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

class UITextView;
class UITextField;

class UITextViewDelegate {
public:
    virtual ~UITextViewDelegate() = default;
    virtual void textViewDidBeginEditing(std::shared_ptr<UITextView>) {}
    // After each change a person makes (typing, Return, Backspace); not after setText.
    virtual void textViewDidChange(std::shared_ptr<UITextView>) {}
    virtual void textViewDidEndEditing(std::shared_ptr<UITextView>) {}
};

class UITextView : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UITextView> create();
    static std::shared_ptr<UITextView> create(CGRect frame);
    ~UITextView() override;

    const std::string& text() const { return m_text; }
    // Tells the delegate nothing.
    void setText(std::string text);
    CGFloat fontSize() const { return m_fontSize; }
    void setFontSize(CGFloat size);
    // Black by default.
    std::shared_ptr<UIColor> textColor() const { return m_textColor; }
    void setTextColor(std::shared_ptr<UIColor> color);
    // True by default; a view that stops being editable resigns.
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    bool isEditing() const { return m_editing; }

    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;

    std::shared_ptr<UITextViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UITextViewDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    // Typed text (UTF-8), appended at the end; ignored unless editing. Invalid UTF-8 is
    // replaced, so the text always lays out.
    void insertText(std::string_view text);
    // Removes the last character (a whole UTF-8 sequence).
    void deleteBackward();
    // Return inserts "\n", Tab "\t", Backspace deletes, Escape resigns. False unless editing.
    bool handleKey(UIKey key);

    bool canBecomeFirstResponder() const override { return m_editable; }
    bool takesKeyboardFocus() const override { return canBecomeFirstResponder(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override { return m_editing; }

    // The text view that holds the focus in that window: none while a text field has it.
    static std::shared_ptr<UITextView> focusedTextView(const UIWindow& window);

    // A tap that ends inside focuses the view; its touches stop here.
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    // The selector a field that begins editing sends while this view holds the focus.
    void fieldDidBeginEditing();

protected:
    UITextView();
    explicit UITextView(CGRect frame);
    void didMoveToWindow() override;

private:
    void changed();
    void stopWatchingFields();

    std::string m_text;
    CGFloat m_fontSize = 17;
    std::shared_ptr<UIColor> m_textColor;
    bool m_editable = true;
    bool m_editing = false;
    std::weak_ptr<UITextViewDelegate> m_delegate;
    std::weak_ptr<UIWindow> m_focusWindow;
    // The window's fields, told to report when one begins editing.
    std::vector<std::weak_ptr<UITextField>> m_watchedFields;
};

namespace platform {

// Host input for a window: the focused text field takes it, else the focused text view.
// False when neither is focused.
bool insertTextInWindow(UIWindow& window, std::string_view text);
bool handleKeyInWindow(UIWindow& window, UIKey key);

}  // namespace platform
