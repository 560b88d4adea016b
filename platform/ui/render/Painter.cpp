/*
 * Draws the basic shapes, text and symbols of the views through one cairo context. Shape methods
 * either add to the context's current path or build, paint and consume one, so a path method must
 * be followed by a fill or stroke before the next independent shape. Text goes through a pango
 * layout that is created, measured or shown, and released within a single call. Pictures are
 * handed to the shared ImagePainter. Colour, line width, clip and transform live in the context
 * and outlast a call unless it is bracketed by a save and restore.
 */
#include "platform/ui/render/Painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ui/UIColor.h"
#include "platform/ui/render/ImagePainter.h"

namespace platform {

// The fallback stands in for a null colour alone; a colour with alpha 0 is returned as it is and
// stays transparent.
RGBA rgba(const std::shared_ptr<UIColor>& color, RGBA fallback) {
    if (!color) return fallback;
    return RGBA{color->red(), color->green(), color->blue(), color->alpha()};
}

// The image painter is held by reference, so it must outlive this object. The moving flag picks
// the sampling quality in drawImage.
Painter::Painter(cairo_t* cr, ImagePainter& images, bool moving, double alpha)
    : m_cr(cr), m_images(images), m_moving(moving), m_alpha(alpha) {}

// cairo intersects the new rectangle with the clip in force, so repeated calls can only shrink the
// area. Restoring a saved state is the way to widen it again. The current path is emptied as well.
void Painter::clip(CGRect r) {
    cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(m_cr);
}

// Transforms build on one another, and the one added last applies first to the coordinates drawn
// afterwards. Translating and then rotating therefore turns a shape about the translated origin.
void Painter::translate(CGPoint p) { cairo_translate(m_cr, p.x, p.y); }
// The angle is in radians; with y pointing down, a positive one turns clockwise on screen.
void Painter::rotate(double angle) { cairo_rotate(m_cr, angle); }

void Painter::scale(double sx, double sy) { cairo_scale(m_cr, sx, sy); }

void Painter::setColor(RGBA c) { cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a); }

// Adds the outline to the current path without painting it, so it can be combined with other
// shapes. The radius is held to half the shorter side: 15 in a 100 x 20 rect becomes 10, which
// gives round ends.
void Painter::roundedRect(CGRect r, double radius) {
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    radius = std::max(0.0, std::min({radius, w / 2, h / 2}));
    // Without a new sub-path, cairo would join the previous current point to the first arc with a
    // line.
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(m_cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(m_cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(m_cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(m_cr);
}

// Outline of a back button, with its tip halfway up the left edge. The slanted sides reach in by
// height / 2.5, so 12 units for a height of 30. The radius is used as given, without the limit
// roundedRect applies.
void Painter::backPointingRect(CGRect r, double radius) {
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    cairo_new_sub_path(m_cr);
    cairo_move_to(m_cr, x, y + h / 2);
    cairo_line_to(m_cr, x + h / 2.5, y);
    cairo_arc(m_cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(m_cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_line_to(m_cr, x + h / 2.5, y + h);
    cairo_close_path(m_cr);
}

void Painter::fillAndStroke(RGBA fill, RGBA stroke) {
    setColor(fill);
    // Keeps the path for the stroke that follows. The stroke is centred on the outline, so half of
    // its width covers the edge of the fill.
    cairo_fill_preserve(m_cr);
    setColor(stroke);
    cairo_set_line_width(m_cr, 1);
    cairo_stroke(m_cr);
}

void Painter::fillPath(RGBA color) {
    setColor(color);
    cairo_fill(m_cr);
}

// The fill takes in whatever path is pending, so the path should be empty on entry. The colour
// remains the context's source afterwards.
void Painter::fillRect(CGRect r, RGBA color) {
    setColor(color);
    cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(m_cr);
}

void Painter::fillRoundedRect(CGRect rect, double radius, RGBA color) {
    roundedRect(rect, radius);
    fillPath(color);
}

void Painter::fillCircle(CGPoint c, double radius, RGBA color) {
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, c.x, c.y, radius, 0, 2 * M_PI);
    fillPath(color);
}

// Draws a blue band with a thin light edge around r, leaving a gap between band and r. The ring
// reaches 1.5 + 2.5 + 1 = 5 units out: r at (100, 100, 50, 20) gives outer (95, 95, 60, 30). Near
// the border of within, outer is cut to it before drawing, so the ring moves inward there and
// stays closed.
void Painter::drawFocusRing(CGRect r, CGRect within) {
    constexpr double kGap = 1.5, kBand = 2.5, kEdge = 1, kRadius = 5;
    constexpr double kOut = kGap + kBand + kEdge;
    const CGRect outer = CGRectIntersection(
        CGRectMake(CGFloat(r.origin.x - kOut), CGFloat(r.origin.y - kOut),
                   CGFloat(r.size.width + 2 * kOut), CGFloat(r.size.height + 2 * kOut)),
        within);
    if (CGRectIsEmpty(outer)) return;
    auto inset = [&](double by) {
        return CGRectMake(CGFloat(outer.origin.x + by), CGFloat(outer.origin.y + by),
                          CGFloat(outer.size.width - 2 * by), CGFloat(outer.size.height - 2 * by));
    };
    cairo_save(m_cr);
    // Strokes are centred on their path, so each path is inset by half its line width, plus the
    // edge for the band. The radii grow by the same distances, 8 here and 6.25 for the band, which
    // keeps the corners concentric.
    roundedRect(inset(kEdge / 2), kRadius + kBand + kEdge / 2);
    setColor({1, 1, 1, 0.85});
    cairo_set_line_width(m_cr, kEdge);
    cairo_stroke(m_cr);
    roundedRect(inset(kEdge + kBand / 2), kRadius + kBand / 2);
    setColor({0.21, 0.52, 0.89, 1});
    cairo_set_line_width(m_cr, kBand);
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}

void Painter::strokeInside(CGRect r, RGBA color) {
    // Moving the path in by half of the 1-unit line keeps the stroke within r. With whole
    // coordinates and no scaling it also covers full pixels instead of blurring over two.
    cairo_rectangle(m_cr, r.origin.x + 0.5, r.origin.y + 0.5, r.size.width - 1, r.size.height - 1);
    setColor(color);
    cairo_set_line_width(m_cr, 1);
    cairo_stroke(m_cr);
}

namespace {

// Sets a vertical gradient as the source and leaves the path alone, so drawKnob can build its
// outline first. Colours run from the top edge of r to its bottom edge.
void fillWithGradient(cairo_t* cr, CGRect r, RGBA top, RGBA bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, r.origin.y, 0, r.origin.y + r.size.height);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so this releases only the one from its
    // creation.
    cairo_pattern_destroy(p);
}

}  // namespace

void Painter::fillGradient(CGRect r, RGBA top, RGBA bottom) {
    fillWithGradient(m_cr, r, top, bottom);
    cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(m_cr);
}

void Painter::drawKnob(CGRect rect, double radius) {
    roundedRect(rect, radius);
    fillWithGradient(m_cr, rect, RGBA{1, 1, 1, 1}, RGBA{0.82, 0.82, 0.82, 1});
    cairo_fill_preserve(m_cr);
    setColor(RGBA{0.5, 0.5, 0.5, 1});
    cairo_set_line_width(m_cr, 1);
    cairo_stroke(m_cr);
}

// While things move, pictures are sampled directly; otherwise the image painter may keep a
// well-filtered copy for later frames.
void Painter::drawImage(const UIImage& image, CGRect rect, double alpha) {
    m_images.draw(m_cr, image, rect, alpha,
                  m_moving ? ImagePainter::Quality::Moving : ImagePainter::Quality::Final);
}

namespace {

// Pango measures in 1/1024 points in an int; no text needs more room than this.
constexpr double kMaxExtent = 100000;

// Returns a new layout that the caller must release with g_object_unref. Font and text are copied
// into it, so the description and the local string can go.
PangoLayout* makeLayout(cairo_t* cr, std::string_view text, const TextStyle& style) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family_static(font, "DejaVu Sans");
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Points of the view tree are cairo user units; the font size follows them. Sizes beyond
    // any screen are held to one that still lays out quickly.
    const double size = std::isfinite(style.size) ? std::clamp(style.size, 1.0, 1000.0) : 17.0;
    // An absolute size skips pango's conversion from points by font resolution, so 17 means 17
    // user units. A size that is not finite has already become 17, since clamp would let NaN
    // through.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // Pango wants valid UTF-8; invalid bytes would be dropped with a warning.
    std::string valid(text);
    const gchar* end = nullptr;
    // On failure end points at the first bad byte, and the text is cut there: "ab", a bad byte and
    // "cd" shows as "ab".
    if (!g_utf8_validate(valid.data(), gssize(valid.size()), &end))
        valid.resize(std::size_t(end - valid.data()));
    pango_layout_set_text(layout, valid.data(), int(valid.size()));
    return layout;
}

}  // namespace

// Measures without a width limit, so nothing wraps; text with line breaks gives the width of its
// widest line.
double Painter::textWidth(std::string_view text, const TextStyle& style) {
    PangoLayout* layout = makeLayout(m_cr, text, style);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    return double(w) / PANGO_SCALE;
}

namespace {

// The text laid out as drawText shows it in r: ellipsized at the end where it does not fit.
PangoLayout* layoutIn(cairo_t* cr, std::string_view text, CGRect r, const TextStyle& style) {
    PangoLayout* layout = makeLayout(cr, text, style);
    // The cap keeps the product within an int: 100000 * 1024 is 102,400,000.
    pango_layout_set_width(layout, int(std::min<double>(r.size.width, kMaxExtent) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    if (style.lines == 1) {
        // Shows line breaks as a symbol instead of starting new lines, so the text stays on one
        // line.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    } else {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // Pango reads a negative height as a number of lines per paragraph and a positive one as a
        // measure in its own units. So lines = 3 passes -3, while lines = 0 fills the height of
        // the rect and ellipsizes there.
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

// Uses the same layout as drawText, so the answer matches what would be drawn. Height is not
// tested for a single line, and other text gets half a unit of slack for rounding.
bool Painter::textFits(std::string_view text, CGRect r, const TextStyle& style) {
    if (text.empty()) return true;
    if (r.size.width <= 0 || r.size.height <= 0) return false;
    PangoLayout* layout = layoutIn(m_cr, text, r, style);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    // Lines that wrap past the bottom are cut by the clip, though pango ellipsizes none.
    const bool fits = !pango_layout_is_ellipsized(layout) &&
                      (style.lines == 1 || double(h) / PANGO_SCALE <= r.size.height + 0.5);
    g_object_unref(layout);
    return fits;
}

void Painter::drawText(std::string_view text, CGRect r, const TextStyle& style) {
    if (text.empty() || r.size.width <= 0 || r.size.height <= 0 || style.color.a <= 0) return;
    PangoLayout* layout = layoutIn(m_cr, text, r, style);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    const double height = double(h) / PANGO_SCALE;
    // The clip and colour set here must not leak into later drawing, hence the bracket.
    save();
    clip(r);
    setColor(style.color);
    // Centres the text vertically: 16 high in a rect of 40 starts 12 down. Taller text starts
    // above r and is clipped equally at top and bottom.
    cairo_move_to(m_cr, r.origin.x, r.origin.y + (r.size.height - height) / 2);
    pango_cairo_show_layout(m_cr, layout);
    restore();
    g_object_unref(layout);
}

// Lays text out from the top of r, wrapped to its width, with neither ellipsis nor clip, so long
// text runs past the bottom unless the caller has clipped. Empty text is still laid out because
// the caret takes its height from the layout.
void Painter::drawWrappedText(std::string_view text, CGRect r, const TextStyle& style,
                              std::optional<std::size_t> caret) {
    if (r.size.width <= 0 || r.size.height <= 0) return;
    PangoLayout* layout = makeLayout(m_cr, text, style);
    pango_layout_set_width(layout, int(std::min<double>(r.size.width, kMaxExtent) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (!text.empty() && style.color.a > 0) {
        setColor(style.color);
        cairo_move_to(m_cr, r.origin.x, r.origin.y);
        pango_cairo_show_layout(m_cr, layout);
    }
    if (caret) {
        PangoRectangle at;
        // The caret is a byte offset into the text, not a character count, and a value past the
        // end is held to the end.
        pango_layout_get_cursor_pos(layout, int(std::min(*caret, text.size())), &at, nullptr);
        // Holds the caret's left side one unit short of the right edge, so it stays visible after
        // a line that fills the width.
        const double x = std::min(double(r.origin.x) + double(at.x) / PANGO_SCALE,
                                  double(r.origin.x) + r.size.width - 1);
        fillRect(CGRectMake(CGFloat(x), CGFloat(r.origin.y + double(at.y) / PANGO_SCALE), 2,
                            CGFloat(double(at.height) / PANGO_SCALE)),
                 kTrackBlue);
    }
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

void Painter::drawCameraSymbol(CGRect rect, RGBA color) {
    cairo_t* cr = m_cr;
    const CGRect b = symbolBox(rect, 0.8);
    const double x = b.origin.x, y = b.origin.y, s = b.size.width;
    save();
    setColor(color);
    // Body, with the lens cut out (even-odd), and the viewfinder bump on top.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    roundedRect(CGRectMake(CGFloat(x), CGFloat(y + s * 0.25), CGFloat(s), CGFloat(s * 0.6)),
                s * 0.1);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + s * 0.5, y + s * 0.55, s * 0.2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    roundedRect(CGRectMake(CGFloat(x + s * 0.3), CGFloat(y + s * 0.12), CGFloat(s * 0.4),
                           CGFloat(s * 0.18)),
                s * 0.05);
    cairo_fill(cr);
    // A smaller disc inside the hole leaves a ring between radius 0.12 and 0.2 of the side, which
    // reads as the lens.
    cairo_arc(cr, x + s * 0.5, y + s * 0.55, s * 0.12, 0, 2 * M_PI);
    cairo_fill(cr);
    restore();
}

void Painter::drawActionSymbol(CGRect rect, RGBA color) {
    cairo_t* cr = m_cr;
    const CGRect b = symbolBox(rect, 0.8);
    const double x = b.origin.x, y = b.origin.y, s = b.size.width;
    save();
    setColor(color);
    // The line scales with the symbol but never drops below one unit: a side of 10 would give 0.8
    // and gets 1, a side of 24 gets 1.92.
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
    // The solid head starts at 0.72 of the side, left of the shaft's end at 0.8, so the two
    // overlap without a gap.
    cairo_move_to(cr, x + s * 0.95, y + s * 0.3);
    cairo_line_to(cr, x + s * 0.72, y + s * 0.12);
    cairo_line_to(cr, x + s * 0.72, y + s * 0.48);
    cairo_close_path(cr);
    cairo_fill(cr);
    restore();
}

}  // namespace platform
