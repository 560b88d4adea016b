/*
 * Holds a line of UTF-8 text, draws it with a caret at its end, and edits it while the field has
 * its window's focus. A touch that ends inside leads to becomeFirstResponder, which registers the
 * field with the window and sets m_editing; insertText, deleteBackward and returnKey do nothing
 * until that flag is set. Edits change m_text, ask for a redraw and then send their event, so
 * handlers see the new text. The focus is recorded twice, in m_editing and in the window, and the
 * two responder methods keep both in step.
 */
#include "platform/ui/UITextField.h"

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/accessibility/Utf8Text.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

using platform::RGBA;

const ClassInfo& UITextField::classInfo() {
    static const ClassInfo info =
        ClassBuilder<UITextField, UIControl>("UITextField").creatable().build();
    return info;
}

template <>
const platform::ClassRegistration<UITextField> platform::ClassRegistration<UITextField>::entry =
    platform::ClassRegistration<UITextField>()
        .text("text", &UITextField::setText)
        .text("placeholder", &UITextField::setPlaceholder)
        .property("fontSize", &UITextField::setFontSize)
        .property("textColor", &UITextField::setTextColor)
        .property("borderStyle", &UITextField::setBorderStyle)
        .property("secureTextEntry", &UITextField::setSecureTextEntry)
        .dump("text", &UITextField::text)
        .trait<platform::AccessibilityFacts>([](const UITextField& v, platform::AccessibleDescription& d) {
            d.role = v.isSecureTextEntry() ? platform::AccessibleRole::PasswordText
                                           : platform::AccessibleRole::Text;
            // The placeholder stays the name once text is entered, though draw no longer shows it
            // then.
            d.name = v.placeholder();
            if (v.isSecureTextEntry()) {
                // A secret is read as as many bullets as it has characters.
                std::string bullets;
                for (int i = platform::utf8CharacterCount(v.text()); i > 0; --i) bullets += "\u2022";
                d.text = std::move(bullets);
            } else {
                d.text = v.text();
            }
            d.pressable = true;
            d.hidesSubviews = true;
            d.states.add(platform::AccessibleState::Editable);
            d.states.add(platform::AccessibleState::SingleLine);
            // Focused as the field that takes the keys, as well as by the keyboard's focus.
            if (auto window = v.window(); window && window->focusedTextField().get() == &v)
                d.states.add(platform::AccessibleState::Focused);
        });

UITextField::UITextField() : m_textColor(UIColor::blackColor()) {}
UITextField::UITextField(CGRect frame) : UIControl(frame), m_textColor(UIColor::blackColor()) {}

std::shared_ptr<UITextField> UITextField::create() {
    return std::shared_ptr<UITextField>(new UITextField);
}

std::shared_ptr<UITextField> UITextField::create(CGRect frame) {
    return std::shared_ptr<UITextField>(new UITextField(frame));
}

void UITextField::setText(std::string text) {
    // Independent of m_editing: text can be set with or without the focus, and the focus stays as
    // it is.
    if (text == m_text) return;
    m_text = std::move(text);
    setNeedsDisplay();
}

void UITextField::setPlaceholder(std::string placeholder) {
    if (placeholder == m_placeholder) return;
    m_placeholder = std::move(placeholder);
    setNeedsDisplay();
}

void UITextField::setFontSize(CGFloat size) {
    if (size == m_fontSize) return;
    m_fontSize = size;
    setNeedsDisplay();
}

void UITextField::setTextColor(std::shared_ptr<UIColor> color) {
    if (UIColor::same(color, m_textColor)) return;
    m_textColor = std::move(color);
    setNeedsDisplay();
}

void UITextField::setBorderStyle(UITextBorderStyle style) {
    if (style == m_borderStyle) return;
    m_borderStyle = style;
    setNeedsDisplay();
}

void UITextField::setSecureTextEntry(bool secure) {
    if (secure == m_secure) return;
    m_secure = secure;
    setNeedsDisplay();
}

void UITextField::insertText(std::string_view text) {
    // The caret has no position of its own, so typing can only extend the end of the text.
    if (!m_editing || text.empty()) return;
    m_text.append(text);
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventEditingChanged);
}

void UITextField::deleteBackward() {
    if (!m_editing || m_text.empty()) return;
    // Drop continuation bytes, then the lead byte.
    std::size_t n = m_text.size();
    while (n > 0 && (static_cast<unsigned char>(m_text[n - 1]) & 0xC0) == 0x80) --n;
    // For a text ending in "é" (bytes C3 A9) the loop steps over A9 and this drops C3 as well, so
    // no half character is left. If only continuation bytes were found, n is 0 and the text
    // becomes empty.
    m_text.resize(n > 0 ? n - 1 : 0);
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventEditingChanged);
}

// Succeeds at once if already editing, without a second EditingDidBegin. A disabled field, or one
// outside a window, refuses and keeps its state.
bool UITextField::becomeFirstResponder() {
    if (m_editing) return true;
    auto window = this->window();
    if (!isEnabled() || !window) return false;
    auto self = std::static_pointer_cast<UITextField>(shared_from_this());
    window->setFocusedTextField(self);
    m_editing = true;
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!m_editing) return true;
    // Cleared before the window is told, so a nested call to this method returns at the test above
    // and EditingDidEnd is not sent twice.
    m_editing = false;
    setNeedsDisplay();
    // The window is cleared only if it still names this field; otherwise the focus another field
    // has already taken would be lost.
    if (auto window = this->window(); window && window->focusedTextField().get() == this)
        window->setFocusedTextField(nullptr);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    return true;
}

void UITextField::returnKey() {
    if (!m_editing) return;
    // A handler may drop the last other reference to the field, and resignFirstResponder still has
    // to run on it. EditingDidEndOnExit goes out first, then EditingDidEnd; if the handler has
    // already resigned the field, the second call does nothing.
    auto protector = shared_from_this();
    sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
    resignFirstResponder();
}

namespace {
// Counts the bytes that are not continuation bytes, which is one per character in valid UTF-8: "é"
// has two bytes and counts as 1.
std::size_t utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

void UITextField::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    const CGRect b = shown.bounds;
    switch (m_borderStyle) {
        case UITextBorderStyleRoundedRect:
            // A stroke straddles its path, so the half-point inset leaves room for the outer half
            // of a thin line within the bounds.
            painter.roundedRect(CGRectInset(b, 0.5f, 0.5f), 7);
            painter.fillAndStroke(RGBA{1, 1, 1, 1}, RGBA{0.6, 0.6, 0.6, 1});
            break;
        case UITextBorderStyleLine:
        case UITextBorderStyleBezel:
            painter.strokeInside(b, m_borderStyle == UITextBorderStyleLine
                                        ? RGBA{0, 0, 0, 1}
                                        : RGBA{0.5, 0.5, 0.5, 1});
            break;
        default:
            break;
    }
    const CGRect inner = CGRectInset(b, 8, 2);
    platform::TextStyle style;
    style.size = m_fontSize;
    std::string text = m_text;
    // From here on text is what is shown, not what is stored: the caret below is then measured
    // against the bullets and sits right after the last one.
    if (m_secure) {
        std::string dots;
        for (std::size_t i = 0; i < utf8Length(text); ++i) dots += "\u2022";
        text = dots;
    }
    if (text.empty()) {
        style.color = RGBA{0.7, 0.7, 0.7, 1};
        painter.drawText(m_placeholder, inner, style);
    } else {
        style.color = platform::rgba(m_textColor, RGBA{0, 0, 0, 1});
        painter.drawText(text, inner, style);
    }
    if (m_editing) {
        // The caret stands one point after the text, or at the start if there is none. With bounds
        // 200 wide from x = 0, inner runs from 8 to 192: an empty field has its caret at 9, and a
        // text 183 points wide or more gets no caret, as it would fall outside.
        const double x = inner.origin.x + (text.empty() ? 0 : painter.textWidth(text, style)) + 1;
        if (x < inner.origin.x + inner.size.width)
            painter.fillRect(
                CGRectMake(CGFloat(x), CGFloat(b.origin.y + b.size.height / 2 - style.size * 0.6),
                           2, CGFloat(style.size * 1.2)),
                platform::kTrackBlue);
    }
}

// Lifting the finger outside leaves the focus where it was.
void UITextField::endTrackingWithTouch(UITouch& touch, UIEvent*) {
    if (isTouchInside(touch.locationInView(this))) becomeFirstResponder();
}
