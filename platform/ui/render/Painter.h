#pragma once

// Drawing helpers of the renderer, in points of the current cairo user space.

#include <cairo.h>

#include <string_view>

#include "platform/graphics/CGGeometry.h"

namespace platform {

struct RGBA {
    double r = 0, g = 0, b = 0, a = 1;
};

enum class TextAlignment { Left, Center, Right };

struct TextStyle {
    double size = 17;  // points
    bool bold = false;
    RGBA color;
    TextAlignment alignment = TextAlignment::Left;
    int lines = 1;  // 0: as many as fit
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
// A camera (body, lens and viewfinder bump) centred in rect.
void drawCameraSymbol(cairo_t* cr, CGRect rect, RGBA color);
// A box with an arrow leaving it, centred in rect.
void drawActionSymbol(cairo_t* cr, CGRect rect, RGBA color);

}  // namespace painter

}  // namespace platform
