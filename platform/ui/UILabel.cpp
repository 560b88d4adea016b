/*
 * Holds a text with its style and paints it over the view's own drawing. Each setter returns early
 * when nothing changes and otherwise asks for a redraw. textStyle() turns the fields into the
 * painter's form, and both drawing and measuring go through it, so showsWholeText() and
 * textWidth() judge the text in the style in which draw() paints it. Measuring uses a painter of
 * its own and needs no screen.
 */
#include "platform/ui/UILabel.h"

#include <algorithm>

#include "platform/ui/ClassRegistration.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/render/ImagePainter.h"
#include "platform/ui/render/Painter.h"
#include "platform/ui/accessibility/AccessibilityFacts.h"

const ClassInfo& UILabel::classInfo() {
    static const ClassInfo info = ClassBuilder<UILabel, UIView>("UILabel").creatable().build();
    return info;
}

template <>
const platform::ClassRegistration<UILabel> platform::ClassRegistration<UILabel>::entry =
    platform::ClassRegistration<UILabel>()
        .text("text", &UILabel::setText)
        .property("fontSize", &UILabel::setFontSize)
        .property("bold", &UILabel::setBold)
        .property("textColor", &UILabel::setTextColor)
        .property("textAlignment", &UILabel::setTextAlignment)
        .property("numberOfLines", &UILabel::setNumberOfLines)
        .dump("text", &UILabel::text)
        // A text cut off with an ellipsis (a translation too long for its label) says so.
        .dump("truncated", [](const UILabel& label) -> std::optional<bool> {
            if (label.showsWholeText()) return std::nullopt;
            return true;
        })
        .trait<platform::AccessibilityFacts>([](const UILabel& v, platform::AccessibleDescription& d) {
            if (v.text().empty()) return;  // shows nothing
            d.role = platform::AccessibleRole::Label;
            d.name = v.text();
            d.text = v.text();
            d.states.add(platform::AccessibleState::ReadOnly);
        });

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
    // Written as !(size > 0) so that NaN is turned away together with zero and negative sizes; the
    // old size then stays.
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
    // Null stands for black, as in the constructors. It is replaced before the comparison, so null
    // is compared as black and is not stored.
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

platform::TextStyle UILabel::textStyle() const {
    platform::TextStyle style;
    style.size = m_fontSize;
    style.bold = m_bold;
    style.color = platform::rgba(m_textColor, {0, 0, 0, 1});
    // A value that is neither centre nor right falls through to left, so an unknown number from a
    // layout still gives a usable alignment.
    style.alignment = m_alignment == UITextAlignmentCenter  ? platform::TextAlignment::Center
                      : m_alignment == UITextAlignmentRight ? platform::TextAlignment::Right
                                                            : platform::TextAlignment::Left;
    // The count is limited before it is narrowed to int: -3 becomes 0, which means as many lines
    // as fit, and 5000 becomes 1000.
    style.lines = int(std::clamp<NSInteger>(m_lines, 0, 1000));
    return style;
}

void UILabel::draw(platform::Painter& painter, const platform::ViewPresentation& shown) const {
    UIView::draw(painter, shown);
    painter.drawText(m_text, shown.bounds, textStyle());
}

namespace {

// Text is measured in points, as it is laid out at any scale, off screen.
platform::Painter& measuringPainter() {
    // Made at the first measurement and kept for the rest of the run, in this order because the
    // painter is built on the context and the context on the surface. One pixel is enough, since
    // nothing is painted on it.
    static cairo_surface_t* const surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* const context = cairo_create(surface);
    static platform::ImagePainter images;
    static platform::Painter painter(context, images, false);
    return painter;
}

}  // namespace

bool UILabel::showsWholeText() const {
    // The answer holds for the current bounds, text and style only; ask again after any of them
    // changes.
    return measuringPainter().textFits(m_text, bounds(), textStyle());
}

CGFloat UILabel::textWidth() const {
    return static_cast<CGFloat>(measuringPainter().textWidth(m_text, textStyle()));
}
