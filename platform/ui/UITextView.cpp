/*
 * Edits multi-line UTF-8 text and keeps its own record of which view has each window's focus.
 * becomeFirstResponder takes the focus from the window's field or from another text view, lists
 * the view in editingViews and adds itself as a target to the window's fields;
 * resignFirstResponder undoes all of this. focusedTextView looks a window's view up in that list
 * and drops one whose focus is out of date. The two platform functions at the end offer input to
 * the window first and then to the view found this way. Text passes through validUTF8 on its way
 * into m_text, which deleteBackward relies on to find character boundaries.
 */
#include "platform/ui/UITextView.h"

#include <cmath>
#include <functional>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/render/TextViewPainter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

namespace {

// The editing text views, at most one per window.
std::vector<std::weak_ptr<UITextView>>& editingViews() {
    // Shared by all windows. The entries are weak, so being listed does not keep a view alive.
    static std::vector<std::weak_ptr<UITextView>> views;
    return views;
}

// Also sweeps out entries whose view is gone. That matters in the destructor: the view's own weak
// pointer has expired by then, so its entry is matched by the failed lock and not by the address.
void forgetEditing(const UITextView* view) {
    auto& views = editingViews();
    std::erase_if(views, [view](const std::weak_ptr<UITextView>& w) {
        auto v = w.lock();
        return !v || v.get() == view;
    });
}

// Valid UTF-8, with U+FFFD for each byte that starts no valid sequence.
std::string validUTF8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::size_t n = 0;
        // The smallest code point that needs a sequence of this length; anything below it is an
        // overlong form. C0 80 decodes to 0, below 0x80, and is rejected.
        unsigned min = 0;
        if (c < 0x80)
            n = 1;
        else if ((c & 0xE0) == 0xC0)
            n = 2, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            n = 3, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            n = 4, min = 0x10000;
        // Checked before the loop reads ahead, so a sequence cut off by the end of the input is
        // rejected without reading past it.
        bool ok = n > 0 && i + n <= in.size();
        // The shift leaves the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82
        // AC gives 2, then 0x82, then 0x20AC, the euro sign. With n at 0 or 1 the byte is taken as
        // it is, as n - 1 would wrap around for 0.
        unsigned cp = n <= 1 ? c : c & (0x3Fu >> (n - 1));
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto d = static_cast<unsigned char>(in[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            // Moves on by one byte, not by n, so good characters after a broken lead byte survive:
            // C3 41 becomes U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

}  // namespace

const ClassInfo& UITextView::classInfo() {
    // The selector's name must match the string given to addTarget and removeTarget below.
    static const ClassInfo info =
        ClassBuilder<UITextView, UIView>("UITextView")
            .selector("fieldDidBeginEditing", &UITextView::fieldDidBeginEditing)
            .creatable()
            .build();
    return info;
}

template <>
const platform::ClassRegistration<UITextView> platform::ClassRegistration<UITextView>::entry =
    platform::ClassRegistration<UITextView>()
        .text("text", &UITextView::setText)
        .property("fontSize", &UITextView::setFontSize)
        .property("textColor", &UITextView::setTextColor)
        .property("editable", &UITextView::setEditable)
        .dump("text", &UITextView::text)
        .trait<platform::AccessibilityFacts>([](const UITextView& v, platform::AccessibleDescription& d) {
            d.role = platform::AccessibleRole::Text;
            d.text = v.text();
            d.pressable = v.isEditable();
            d.hidesSubviews = true;
            d.states.add(platform::AccessibleState::MultiLine);
            d.states.add(platform::AccessibleState::Focusable);
            d.states.set(v.isEditable() ? platform::AccessibleState::Editable
                                        : platform::AccessibleState::ReadOnly,
                         true);
            if (auto window = v.window(); window && UITextView::focusedTextView(*window).get() == &v)
                d.states.add(platform::AccessibleState::Focused);
        });

UITextView::UITextView() : m_textColor(UIColor::blackColor()) {}
UITextView::UITextView(CGRect frame) : UIView(frame), m_textColor(UIColor::blackColor()) {}

// The fields skip a target that is gone by themselves.
UITextView::~UITextView() { forgetEditing(this); }

std::shared_ptr<UITextView> UITextView::create() {
    return std::shared_ptr<UITextView>(new UITextView);
}

std::shared_ptr<UITextView> UITextView::create(CGRect frame) {
    return std::shared_ptr<UITextView>(new UITextView(frame));
}

void UITextView::setText(std::string text) {
    // Cleaned before the comparison, so setting the same invalid text again counts as no change.
    text = validUTF8(text);
    if (text == m_text) return;
    m_text = std::move(text);
    setNeedsDisplay();
}

void UITextView::setFontSize(CGFloat size) {
    // A size that is zero, negative, infinite or NaN is ignored and the old one stays.
    if (!std::isfinite(size) || size <= 0 || size == m_fontSize) return;
    m_fontSize = size;
    setNeedsDisplay();
}

void UITextView::setTextColor(std::shared_ptr<UIColor> color) {
    if (UIColor::same(color, m_textColor)) return;
    m_textColor = std::move(color);
    setNeedsDisplay();
}

void UITextView::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    platform::drawTextView(painter, *this, shown.bounds);
}

void UITextView::setEditable(bool editable) {
    if (editable == m_editable) return;
    // Set before resigning, so a delegate that tries to focus the view again from
    // textViewDidEndEditing is refused.
    m_editable = editable;
    if (!editable) resignFirstResponder();
}

void UITextView::changed() {
    // Holds the view while the delegate runs, in case the delegate releases it.
    auto self = std::static_pointer_cast<UITextView>(shared_from_this());
    if (auto d = m_delegate.lock()) d->textViewDidChange(self);
}

void UITextView::insertText(std::string_view text) {
    if (!m_editing || text.empty()) return;
    // Each call is validated by itself: a character whose bytes are split over two calls ends up
    // as replacement characters.
    m_text.append(validUTF8(text));
    setNeedsDisplay();
    changed();
}

void UITextView::deleteBackward() {
    if (!m_editing || m_text.empty()) return;
    // Drop continuation bytes, then the lead byte.
    std::size_t n = m_text.size();
    while (n > 0 && (static_cast<unsigned char>(m_text[n - 1]) & 0xC0) == 0x80) --n;
    m_text.resize(n > 0 ? n - 1 : 0);
    setNeedsDisplay();
    changed();
}

bool UITextView::handleKey(UIKey key) {
    // While editing, a key counts as handled even when it changes nothing, such as Backspace in an
    // empty text.
    if (!m_editing) return false;
    auto protector = shared_from_this();
    switch (key) {
        case UIKey::Return:
            insertText("\n");
            break;
        case UIKey::Tab:
            insertText("\t");
            break;
        case UIKey::Backspace:
            deleteBackward();
            break;
        case UIKey::Escape:
            resignFirstResponder();
            break;
    }
    return true;
}

bool UITextView::becomeFirstResponder() {
    if (m_editing) return true;
    auto window = this->window();
    if (!m_editable || !window) return false;
    auto self = std::static_pointer_cast<UITextView>(shared_from_this());
    // One focus per window: the field that has it, or another text view, lets go.
    window->setFocusedTextField(nullptr);
    if (auto other = focusedTextView(*window)) other->resignFirstResponder();

    // These steps come after the others have let go. focusedTextView finds a view only when it is
    // listed, is editing and has this window recorded, so all three must be set together.
    m_editing = true;
    setNeedsDisplay();
    m_focusWindow = window;
    editingViews().push_back(self);
    // A field that begins editing from now on takes the focus back.
    std::function<void(const std::shared_ptr<UIView>&)> watch =
        [&](const std::shared_ptr<UIView>& v) {
            if (auto field = std::dynamic_pointer_cast<UITextField>(v)) {
                field->addTarget(self, "fieldDidBeginEditing", UIControlEventEditingDidBegin);
                m_watchedFields.push_back(field);
            }
            for (auto& s : v->subviews()) watch(s);
        };
    // Walks the whole tree from the window down, once. Fields added later are not watched;
    // focusedTextView catches those by asking the window for its focused field.
    watch(window);
    // Told last, so a delegate that moves the focus to a watched field at once is already noticed.
    if (auto d = m_delegate.lock()) d->textViewDidBeginEditing(self);
    return true;
}

void UITextView::stopWatchingFields() {
    for (auto& weak : m_watchedFields)
        if (auto field = weak.lock())
            field->removeTarget(this, "fieldDidBeginEditing", UIControlEventEditingDidBegin);
    m_watchedFields.clear();
}

bool UITextView::resignFirstResponder() {
    if (!m_editing) return true;
    auto protector = shared_from_this();
    // All state is cleared before the delegate hears of it. A delegate may focus the view again
    // from its callback, and clearing afterwards would wipe out that new focus.
    m_editing = false;
    setNeedsDisplay();
    m_focusWindow.reset();
    forgetEditing(this);
    stopWatchingFields();
    if (auto d = m_delegate.lock())
        d->textViewDidEndEditing(std::static_pointer_cast<UITextView>(protector));
    return true;
}

void UITextView::fieldDidBeginEditing() { resignFirstResponder(); }

void UITextView::didMoveToWindow() {
    // A view that leaves its window takes no more keys from it.
    if (m_editing && window() != m_focusWindow.lock()) resignFirstResponder();
}

// Not a pure lookup: a view with an outdated focus is resigned here, which calls its delegate.
// That happens after the loop because resigning erases from the list being walked.
std::shared_ptr<UITextView> UITextView::focusedTextView(const UIWindow& window) {
    std::shared_ptr<UITextView> found;
    for (auto& weak : editingViews()) {
        auto view = weak.lock();
        if (view && view->m_editing && view->m_focusWindow.lock().get() == &window) found = view;
    }
    if (!found) return nullptr;
    if (found->window().get() != &window || window.focusedTextField()) {
        // Left the window, or a field the view did not watch took the focus since.
        found->resignFirstResponder();
        return nullptr;
    }
    return found;
}

void UITextView::touchesBegan(const UITouchSet&, UIEvent*) {}
void UITextView::touchesMoved(const UITouchSet&, UIEvent*) {}
void UITextView::touchesCancelled(const UITouchSet&, UIEvent*) {}

void UITextView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    // One touch inside is enough, and the rest are not looked at.
    for (const auto& touch : touches)
        if (touch && CGRectContainsPoint(bounds(), touch->locationInView(this))) {
            becomeFirstResponder();
            return;
        }
}

namespace platform {

// True means that something had the focus, not that the text changed: empty text sent to a focused
// text view still gives true.
bool insertTextInWindow(UIWindow& window, std::string_view text) {
    if (window.insertText(text)) return true;
    auto view = UITextView::focusedTextView(window);
    if (!view) return false;
    view->insertText(text);
    return true;
}

// The window's field comes first, so a key it handles never reaches a text view.
bool handleKeyInWindow(UIWindow& window, UIKey key) {
    if (window.handleKey(key)) return true;
    auto view = UITextView::focusedTextView(window);
    return view && view->handleKey(key);
}

}  // namespace platform
