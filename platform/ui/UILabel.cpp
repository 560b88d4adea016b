#include "platform/ui/UILabel.h"

#include <algorithm>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"
#include "platform/ui/render/Painter.h"

const ClassInfo& UILabel::classInfo() {
    static const ClassInfo info = ClassBuilder<UILabel, UIView>("UILabel").creatable().build();
    return info;
}

template <>
const platform::ClassRegistration<UILabel> platform::ClassRegistration<UILabel>::entry =
    platform::ClassRegistration<UILabel>()
        .property("text", &UILabel::setText)
        .property("fontSize", &UILabel::setFontSize)
        .property("bold", &UILabel::setBold)
        .property("textColor", &UILabel::setTextColor)
        .property("textAlignment", &UILabel::setTextAlignment)
        .property("numberOfLines", &UILabel::setNumberOfLines)
        .dump("text", &UILabel::text);

UILabel::UILabel() : m_textColor(UIColor::blackColor()) { setUserInteractionEnabled(false); }

UILabel::UILabel(CGRect frame) : UIView(frame), m_textColor(UIColor::blackColor()) {
    setUserInteractionEnabled(false);
}

std::shared_ptr<UILabel> UILabel::create() { return std::shared_ptr<UILabel>(new UILabel); }

std::shared_ptr<UILabel> UILabel::create(CGRect frame) {
    return std::shared_ptr<UILabel>(new UILabel(frame));
}

void UILabel::setText(std::string text) {
    if (text == m_text) return;
    m_text = std::move(text);
    setNeedsDisplay();
}

void UILabel::setFontSize(CGFloat size) {
    if (!(size > 0) || size == m_fontSize) return;
    m_fontSize = size;
    setNeedsDisplay();
}

void UILabel::setBold(bool bold) {
    if (bold == m_bold) return;
    m_bold = bold;
    setNeedsDisplay();
}

void UILabel::setTextColor(std::shared_ptr<UIColor> color) {
    if (!color) color = UIColor::blackColor();
    if (UIColor::same(color, m_textColor)) return;
    m_textColor = std::move(color);
    setNeedsDisplay();
}

void UILabel::setTextAlignment(UITextAlignment alignment) {
    if (alignment == m_alignment) return;
    m_alignment = alignment;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(NSInteger lines) {
    if (lines == m_lines) return;
    m_lines = lines;
    setNeedsDisplay();
}

void UILabel::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    platform::TextStyle style;
    style.size = m_fontSize;
    style.bold = m_bold;
    style.color = platform::rgba(m_textColor, {0, 0, 0, 1});
    style.alignment = m_alignment == UITextAlignmentCenter  ? platform::TextAlignment::Center
                      : m_alignment == UITextAlignmentRight ? platform::TextAlignment::Right
                                                            : platform::TextAlignment::Left;
    style.lines = int(std::clamp<NSInteger>(m_lines, 0, 1000));
    painter.drawText(m_text, shown.bounds, style);
}

namespace {

[[maybe_unused]] const bool kAccessible = platform::registerAccessibility<UILabel>(
    [](const UILabel& v, platform::AccessibleDescription& d) {
        if (v.text().empty()) return;  // shows nothing
        d.role = platform::AccessibleRole::Label;
        d.name = v.text();
        d.text = v.text();
        d.states.add(platform::AccessibleState::ReadOnly);
    });

}  // namespace
