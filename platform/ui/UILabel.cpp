#include "platform/ui/UILabel.h"

#include "platform/ui/UIColor.h"

const ClassInfo& UILabel::classInfo() {
    static const ClassInfo info = ClassBuilder<UILabel, UIView>("UILabel").creatable().build();
    return info;
}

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
    if (size > 0) m_fontSize = size;
}

void UILabel::setTextColor(std::shared_ptr<UIColor> color) {
    m_textColor = color ? std::move(color) : UIColor::blackColor();
}
