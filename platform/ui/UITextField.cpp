#include "platform/ui/UITextField.h"

#include "platform/ui/UIColor.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

const ClassInfo& UITextField::classInfo() {
    static const ClassInfo info =
        ClassBuilder<UITextField, UIControl>("UITextField").creatable().build();
    return info;
}

UITextField::UITextField() : m_textColor(UIColor::blackColor()) {}
UITextField::UITextField(CGRect frame) : UIControl(frame), m_textColor(UIColor::blackColor()) {}

std::shared_ptr<UITextField> UITextField::create() {
    return std::shared_ptr<UITextField>(new UITextField);
}

std::shared_ptr<UITextField> UITextField::create(CGRect frame) {
    return std::shared_ptr<UITextField>(new UITextField(frame));
}

void UITextField::setText(std::string text) { m_text = std::move(text); }

void UITextField::insertText(std::string_view text) {
    if (!m_editing || text.empty()) return;
    m_text.append(text);
    sendActionsForControlEvents(UIControlEventEditingChanged);
}

void UITextField::deleteBackward() {
    if (!m_editing || m_text.empty()) return;
    // Drop continuation bytes, then the lead byte.
    std::size_t n = m_text.size();
    while (n > 0 && (static_cast<unsigned char>(m_text[n - 1]) & 0xC0) == 0x80) --n;
    m_text.resize(n > 0 ? n - 1 : 0);
    sendActionsForControlEvents(UIControlEventEditingChanged);
}

bool UITextField::becomeFirstResponder() {
    if (m_editing) return true;
    auto window = this->window();
    if (!isEnabled() || !window) return false;
    auto self = std::static_pointer_cast<UITextField>(shared_from_this());
    window->setFocusedTextField(self);
    m_editing = true;
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!m_editing) return true;
    m_editing = false;
    if (auto window = this->window(); window && window->focusedTextField().get() == this)
        window->setFocusedTextField(nullptr);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    return true;
}

void UITextField::returnKey() {
    if (!m_editing) return;
    auto protector = shared_from_this();
    sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
    resignFirstResponder();
}

void UITextField::endTrackingWithTouch(UITouch& touch, UIEvent*) {
    if (isTouchInside(touch.locationInView(this))) becomeFirstResponder();
}
