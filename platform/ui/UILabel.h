#pragma once

// Text in a rectangle: one font size, one colour, an alignment. Takes no touches by default.

#include <memory>
#include <string>

#include "platform/ui/UIView.h"
#include "platform/ui/render/Painter.h"

enum UITextAlignment : int {
    UITextAlignmentLeft = 0,
    UITextAlignmentCenter = 1,
    UITextAlignmentRight = 2,
};

class UILabel : public UIView {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    static std::shared_ptr<UILabel> create();
    static std::shared_ptr<UILabel> create(CGRect frame);

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    CGFloat fontSize() const { return m_fontSize; }
    void setFontSize(CGFloat size);
    bool isBold() const { return m_bold; }
    void setBold(bool bold);
    // Black by default.
    std::shared_ptr<UIColor> textColor() const { return m_textColor; }
    void setTextColor(std::shared_ptr<UIColor> color);
    UITextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(UITextAlignment alignment);
    // 0: as many lines as fit.
    NSInteger numberOfLines() const { return m_lines; }
    void setNumberOfLines(NSInteger lines);

    void draw(platform::Painter& painter, const platform::ViewPresentation& shown) const override;
    // Whether the whole text shows in the label's bounds, nothing cut off with an ellipsis:
    // what a longer translation must keep.
    bool showsWholeText() const;
    // The width in points the text takes on one line.
    CGFloat textWidth() const;

protected:
    // Protected, so code outside the class hierarchy gets its labels from create(), already owned
    // by a shared_ptr.
    UILabel();
    explicit UILabel(CGRect frame);

private:
    platform::TextStyle textStyle() const;

    std::string m_text;
    CGFloat m_fontSize = 17;
    bool m_bold = false;
    // Null until a constructor or setTextColor() fills it: this declaration gives it no colour.
    std::shared_ptr<UIColor> m_textColor;
    UITextAlignment m_alignment = UITextAlignmentLeft;
    NSInteger m_lines = 1;
};
