#include "platform/ui/render/TextViewPainter.h"

#include <string>

#include "platform/ui/UIColor.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/render/Painter.h"

namespace platform {

void drawTextView(Painter& painter, const UITextView& view, CGRect b) {
    // The view keeps its text valid UTF-8, which pango needs. Pango gives an empty line less
    // height than a line of text, so each empty line holds a space: the signature under two
    // empty lines shows on the third line, as a person counts them.
    const std::string& text = view.text();
    std::string shown;
    shown.reserve(text.size() + 8);
    bool lineEmpty = true;
    for (char c : text) {
        if (c == '\n' && lineEmpty) shown += ' ';
        shown += c;
        lineEmpty = c == '\n';
    }
    // The caret goes before the space an empty last line holds.
    const std::size_t caret = shown.size();
    if (lineEmpty) shown += ' ';

    TextStyle style;
    style.size = view.fontSize();
    style.color = rgba(view.textColor(), RGBA{0, 0, 0, 1});
    painter.save();
    painter.clip(b);
    painter.drawWrappedText(
        shown,
        CGRectMake(CGFloat(b.origin.x + kTextViewInsetX), CGFloat(b.origin.y + kTextViewInsetTop),
                   CGFloat(b.size.width - 2 * kTextViewInsetX),
                   CGFloat(b.size.height - kTextViewInsetTop)),
        style, view.isEditing() ? std::optional(caret) : std::nullopt);
    painter.restore();
}

}  // namespace platform
