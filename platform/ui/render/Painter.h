#pragma once

// What a view draws its content with: a painter in the view's bounds coordinates (points),
// which the renderer has placed, clipped and faded before it asks the view to draw. Views
// draw only through its operations; a look two views share is one operation here.

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/graphics/CGGeometry.h"
#include "platform/ui/Forward.h"

class UIImage;

namespace platform {

struct RGBA {
    double r = 0, g = 0, b = 0, a = 1;
};

// The blue of filled tracks, the on switch and the caret.
inline constexpr RGBA kTrackBlue{0.16, 0.45, 0.93, 1};

enum class TextAlignment { Left, Center, Right };

struct TextStyle {
    double size = 17;  // points
    bool bold = false;
    RGBA color;
    TextAlignment alignment = TextAlignment::Left;
    int lines = 1;  // 0: as many as fit
};

class ImagePainter;

// A colour of the toolkit as the painter takes it; fallback for none.
RGBA rgba(const std::shared_ptr<UIColor>& color, RGBA fallback);

class Painter {
public:
    // moving: something on screen moves this frame, so pictures are sampled quickly rather
    // than resampled and kept. alpha: see alpha().
    Painter(cairo_t* cr, ImagePainter& images, bool moving, double alpha = 1);
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // The alpha a view that fades itself (UIView::fadesItself) draws with; 1 for the others,
    // which the renderer draws into a group it fades as a whole.
    double alpha() const { return m_alpha; }

    void save() { cairo_save(m_cr); }
    void restore() { cairo_restore(m_cr); }
    void clip(CGRect rect);
    // Moves the origin to point, then turns what follows by angle radians (clockwise on
    // screen) about it; save() and restore() around them.
    void translate(CGPoint point);
    void rotate(double angle);
    // Stretches what follows about the origin (-1, 1 flips it left to right).
    void scale(double sx, double sy);

    void setColor(RGBA color);
    // Paths: added to the current path, which the fills and strokes below use and clear.
    void roundedRect(CGRect rect, double radius);
    // A bar button pointing back: rect's right corners rounded by radius, its left side a
    // point at mid-height, reaching in by height / 2.5.
    void backPointingRect(CGRect rect, double radius);
    // Fills the current path, then strokes it a point wide, and clears it.
    void fillAndStroke(RGBA fill, RGBA stroke);
    void fillPath(RGBA color);

    void fillRect(CGRect rect, RGBA color);
    void fillRoundedRect(CGRect rect, double radius, RGBA color);
    void fillCircle(CGPoint centre, double radius, RGBA color);
    // A line a point wide just inside rect's edges.
    void strokeInside(CGRect rect, RGBA color);
    // The keyboard's focus around rect (a view's frame): a blue band 2.5 points wide 1.5
    // points outside it, rounded, edged in white on its outside so it shows on dark and light
    // alike; kept within `within` (the screen), where it then runs inside the frame's edge.
    void drawFocusRing(CGRect rect, CGRect within);
    // A vertical gradient from top to bottom colour.
    void fillGradient(CGRect rect, RGBA top, RGBA bottom);
    // The knob of a switch or a slider: a rounded rect (a circle when radius is half its
    // side) shaded from white at the top to light grey, with a grey edge.
    void drawKnob(CGRect rect, double radius);

    // Text laid out in rect, vertically centred, ellipsized at the end when it does not fit.
    void drawText(std::string_view text, CGRect rect, const TextStyle& style);
    // The width in points the text takes on one line.
    double textWidth(std::string_view text, const TextStyle& style);
    // Whether drawText shows the whole text in rect: nothing ellipsized, and lines that wrap
    // within the rect's height.
    bool textFits(std::string_view text, CGRect rect, const TextStyle& style);
    // Text from rect's top-left corner, wrapped at words (within a word where one does not
    // fit) to rect's width, every "\n" starting a line, clipped to rect. With caret, a caret
    // before that byte of the text. The text must be valid UTF-8.
    void drawWrappedText(std::string_view text, CGRect rect, const TextStyle& style,
                         std::optional<std::size_t> caret);

    // A camera (body, lens and viewfinder bump) centred in rect.
    void drawCameraSymbol(CGRect rect, RGBA color);
    // A box with an arrow leaving it, centred in rect.
    void drawActionSymbol(CGRect rect, RGBA color);
    // The image (turned by its orientation) scaled into rect, at the given alpha.
    void drawImage(const UIImage& image, CGRect rect, double alpha = 1);

private:
    cairo_t* m_cr;
    ImagePainter& m_images;
    bool m_moving;
    double m_alpha;
};

}  // namespace platform
