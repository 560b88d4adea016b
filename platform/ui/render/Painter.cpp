#include "platform/ui/render/Painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ui/UIColor.h"
#include "platform/ui/render/ImagePainter.h"

namespace platform {

RGBA rgba(const std::shared_ptr<UIColor>& color, RGBA fallback) {
    if (!color) return fallback;
    return RGBA{color->red(), color->green(), color->blue(), color->alpha()};
}

Painter::Painter(cairo_t* cr, ImagePainter& images, bool moving, double alpha)
    : m_cr(cr), m_images(images), m_moving(moving), m_alpha(alpha) {}

void Painter::clip(CGRect r) {
    cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(m_cr);
}

void Painter::setColor(RGBA color) { painter::setColor(m_cr, color); }
void Painter::roundedRect(CGRect rect, double radius) { painter::roundedRect(m_cr, rect, radius); }
void Painter::fillRect(CGRect rect, RGBA color) { painter::fillRect(m_cr, rect, color); }
void Painter::fillGradient(CGRect rect, RGBA top, RGBA bottom) {
    painter::fillGradient(m_cr, rect, top, bottom);
}
void Painter::fillAndStroke(RGBA fill, RGBA stroke) {
    painter::setColor(m_cr, fill);
    cairo_fill_preserve(m_cr);
    painter::setColor(m_cr, stroke);
    cairo_set_line_width(m_cr, 1);
    cairo_stroke(m_cr);
}
void Painter::drawText(std::string_view text, CGRect rect, const TextStyle& style) {
    painter::drawText(m_cr, text, rect, style);
}
double Painter::textWidth(std::string_view text, const TextStyle& style) {
    return painter::textWidth(m_cr, text, style);
}
void Painter::drawCameraSymbol(CGRect rect, RGBA color) {
    painter::drawCameraSymbol(m_cr, rect, color);
}
void Painter::drawActionSymbol(CGRect rect, RGBA color) {
    painter::drawActionSymbol(m_cr, rect, color);
}
void Painter::drawImage(const UIImage& image, CGRect rect, double alpha) {
    m_images.draw(m_cr, image, rect, alpha,
                  m_moving ? ImagePainter::Quality::Moving : ImagePainter::Quality::Final);
}

}  // namespace platform

namespace platform::painter {

void setColor(cairo_t* cr, RGBA c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundedRect(cairo_t* cr, CGRect r, double radius) {
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    radius = std::max(0.0, std::min({radius, w / 2, h / 2}));
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void fillRect(cairo_t* cr, CGRect r, RGBA color) {
    setColor(cr, color);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(cr);
}

void fillGradient(cairo_t* cr, CGRect r, RGBA top, RGBA bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, r.origin.y, 0, r.origin.y + r.size.height);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

namespace {

PangoLayout* makeLayout(cairo_t* cr, std::string_view text, const TextStyle& style) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family_static(font, "DejaVu Sans");
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Points of the view tree are cairo user units; the font size follows them. Sizes beyond
    // any screen are held to one that still lays out quickly.
    const double size = std::isfinite(style.size) ? std::clamp(style.size, 1.0, 1000.0) : 17.0;
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // Pango wants valid UTF-8; invalid bytes would be dropped with a warning.
    std::string valid(text);
    const gchar* end = nullptr;
    if (!g_utf8_validate(valid.data(), gssize(valid.size()), &end))
        valid.resize(std::size_t(end - valid.data()));
    pango_layout_set_text(layout, valid.data(), int(valid.size()));
    return layout;
}

}  // namespace

double textWidth(cairo_t* cr, std::string_view text, const TextStyle& style) {
    PangoLayout* layout = makeLayout(cr, text, style);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    return double(w) / PANGO_SCALE;
}

namespace {

// Pango measures in 1/1024 points in an int; no text needs more room than this.
constexpr double kMaxExtent = 100000;

// The text laid out as drawText shows it in r: ellipsized at the end where it does not fit.
PangoLayout* layoutIn(cairo_t* cr, std::string_view text, CGRect r, const TextStyle& style) {
    PangoLayout* layout = makeLayout(cr, text, style);
    pango_layout_set_width(layout, int(std::min<double>(r.size.width, kMaxExtent) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    if (style.lines == 1) {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    } else {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_height(
            layout, style.lines > 1
                        ? -style.lines
                        : int(std::min<double>(r.size.height, kMaxExtent) * PANGO_SCALE));
    }
    switch (style.alignment) {
        case TextAlignment::Left:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            break;
        case TextAlignment::Center:
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::Right:
            pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
            break;
    }
    return layout;
}

}  // namespace

bool textFits(cairo_t* cr, std::string_view text, CGRect r, const TextStyle& style) {
    if (text.empty()) return true;
    if (r.size.width <= 0 || r.size.height <= 0) return false;
    PangoLayout* layout = layoutIn(cr, text, r, style);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    // Lines that wrap past the bottom are cut by the clip, though pango ellipsizes none.
    const bool fits = !pango_layout_is_ellipsized(layout) &&
                      (style.lines == 1 || double(h) / PANGO_SCALE <= r.size.height + 0.5);
    g_object_unref(layout);
    return fits;
}

void drawText(cairo_t* cr, std::string_view text, CGRect r, const TextStyle& style) {
    if (text.empty() || r.size.width <= 0 || r.size.height <= 0 || style.color.a <= 0) return;
    PangoLayout* layout = layoutIn(cr, text, r, style);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    const double height = double(h) / PANGO_SCALE;
    cairo_save(cr);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr);
    setColor(cr, style.color);
    cairo_move_to(cr, r.origin.x, r.origin.y + (r.size.height - height) / 2);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

namespace {

// The symbol's unit square: the largest square of rect, inset a little.
CGRect symbolBox(CGRect r, double fraction) {
    const double side = std::min(r.size.width, r.size.height) * fraction;
    return CGRectMake(CGFloat(r.origin.x + (r.size.width - side) / 2),
                      CGFloat(r.origin.y + (r.size.height - side) / 2), CGFloat(side),
                      CGFloat(side));
}

}  // namespace

void drawCameraSymbol(cairo_t* cr, CGRect rect, RGBA color) {
    const CGRect b = symbolBox(rect, 0.8);
    const double x = b.origin.x, y = b.origin.y, s = b.size.width;
    cairo_save(cr);
    setColor(cr, color);
    // Body, with the lens cut out (even-odd), and the viewfinder bump on top.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    roundedRect(cr, CGRectMake(CGFloat(x), CGFloat(y + s * 0.25), CGFloat(s), CGFloat(s * 0.6)),
                s * 0.1);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + s * 0.5, y + s * 0.55, s * 0.2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    roundedRect(cr,
                CGRectMake(CGFloat(x + s * 0.3), CGFloat(y + s * 0.12), CGFloat(s * 0.4),
                           CGFloat(s * 0.18)),
                s * 0.05);
    cairo_fill(cr);
    cairo_arc(cr, x + s * 0.5, y + s * 0.55, s * 0.12, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawActionSymbol(cairo_t* cr, CGRect rect, RGBA color) {
    const CGRect b = symbolBox(rect, 0.8);
    const double x = b.origin.x, y = b.origin.y, s = b.size.width;
    cairo_save(cr);
    setColor(cr, color);
    cairo_set_line_width(cr, std::max(1.0, s * 0.08));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // An open box...
    cairo_move_to(cr, x + s * 0.45, y + s * 0.3);
    cairo_line_to(cr, x + s * 0.1, y + s * 0.3);
    cairo_line_to(cr, x + s * 0.1, y + s * 0.9);
    cairo_line_to(cr, x + s * 0.8, y + s * 0.9);
    cairo_line_to(cr, x + s * 0.8, y + s * 0.65);
    cairo_stroke(cr);
    // ...and an arrow curving out of it to the upper right.
    cairo_move_to(cr, x + s * 0.35, y + s * 0.7);
    cairo_curve_to(cr, x + s * 0.4, y + s * 0.4, x + s * 0.6, y + s * 0.3, x + s * 0.8,
                   y + s * 0.3);
    cairo_stroke(cr);
    cairo_move_to(cr, x + s * 0.95, y + s * 0.3);
    cairo_line_to(cr, x + s * 0.72, y + s * 0.12);
    cairo_line_to(cr, x + s * 0.72, y + s * 0.48);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace platform::painter
