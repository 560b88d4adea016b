#include "platform/ui/render/TextViewPainter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/UIColor.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/render/Painter.h"

namespace platform {

void drawTextView(Painter& painter, const UITextView& view, CGRect b) {
    cairo_t* cr = painter.context();
    const double width = b.size.width - 2 * kTextViewInsetX;
    if (width <= 0 || b.size.height <= 0) return;
    // Pango measures in 1/1024 points in an int; no view needs more room than this.
    constexpr double kMaxExtent = 100000;

    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family_static(font, "DejaVu Sans");
    const double size =
        std::isfinite(view.fontSize()) ? std::clamp<double>(view.fontSize(), 1, 1000) : 17;
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, int(std::min(width, kMaxExtent) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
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
    const int caretIndex = int(shown.size());
    if (lineEmpty) shown += ' ';
    pango_layout_set_text(layout, shown.data(), int(shown.size()));

    const double x = b.origin.x + kTextViewInsetX;
    const double y = b.origin.y + kTextViewInsetTop;
    cairo_save(cr);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_clip(cr);
    if (!text.empty()) {
        const auto color = view.textColor();
        painter.setColor(rgba(color, RGBA{0, 0, 0, 1}));
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
    }
    if (view.isEditing()) {
        PangoRectangle caret;
        pango_layout_get_cursor_pos(layout, caretIndex, &caret, nullptr);
        const double cx = std::min(x + double(caret.x) / PANGO_SCALE, x + width - 1);
        painter.fillRect(CGRectMake(CGFloat(cx), CGFloat(y + double(caret.y) / PANGO_SCALE), 2,
                                    CGFloat(double(caret.height) / PANGO_SCALE)),
                         kTrackBlue);
    }
    cairo_restore(cr);
    g_object_unref(layout);
}

}  // namespace platform
