#pragma once

// What a view draws its content with: a painter in the view's bounds coordinates (points),
// which the renderer has placed, clipped and faded before it asks the view to draw. Below
// it, the drawing helpers it is made of, for the renderer's own use.

#include <cairo.h>

#include <memory>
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

    // The context, for paths and patterns the helpers below do not draw.
    cairo_t* context() const { return m_cr; }
    // The alpha a view that fades itself (UIView::fadesItself) draws with; 1 for the others,
    // which the renderer draws into a group it fades as a whole.
    double alpha() const { return m_alpha; }

    void save() { cairo_save(m_cr); }
    void restore() { cairo_restore(m_cr); }
    void clip(CGRect rect);

    void setColor(RGBA color);
    // Adds a rounded rectangle to the path.
    void roundedRect(CGRect rect, double radius);
    void fillRect(CGRect rect, RGBA color);
    // A vertical gradient from top to bottom colour.
    void fillGradient(CGRect rect, RGBA top, RGBA bottom);
    // Fills the current path, then strokes it a point wide, and clears it.
    void fillAndStroke(RGBA fill, RGBA stroke);
    // Text laid out in rect, vertically centred, ellipsized at the end when it does not fit.
    void drawText(std::string_view text, CGRect rect, const TextStyle& style);
    double textWidth(std::string_view text, const TextStyle& style);
    void drawCameraSymbol(CGRect rect, RGBA color);
    void drawActionSymbol(CGRect rect, RGBA color);
    // The image (turned by its orientation) scaled into rect, at the given alpha.
    void drawImage(const UIImage& image, CGRect rect, double alpha = 1);

private:
    cairo_t* m_cr;
    ImagePainter& m_images;
    bool m_moving;
    double m_alpha;
};

namespace painter {

void setColor(cairo_t* cr, RGBA color);
void roundedRect(cairo_t* cr, CGRect rect, double radius);
void fillRect(cairo_t* cr, CGRect rect, RGBA color);
// A vertical gradient from top to bottom colour.
void fillGradient(cairo_t* cr, CGRect rect, RGBA top, RGBA bottom);
// Text laid out in rect, vertically centred, ellipsized at the end when it does not fit.
void drawText(cairo_t* cr, std::string_view text, CGRect rect, const TextStyle& style);
// The width in points the text takes on one line.
double textWidth(cairo_t* cr, std::string_view text, const TextStyle& style);
// Whether drawText shows the whole text in rect: nothing ellipsized, and lines that wrap
// within the rect's height.
bool textFits(cairo_t* cr, std::string_view text, CGRect rect, const TextStyle& style);
// A camera (body, lens and viewfinder bump) centred in rect.
void drawCameraSymbol(cairo_t* cr, CGRect rect, RGBA color);
// A box with an arrow leaving it, centred in rect.
void drawActionSymbol(cairo_t* cr, CGRect rect, RGBA color);

}  // namespace painter

}  // namespace platform
