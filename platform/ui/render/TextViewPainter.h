#pragma once

// Draws a UITextView: its text from the top-left, inset 8 points at the sides and 6 at the
// top, wrapped at words (within a word where one does not fit) to the inset width, every
// "\n" starting a line, clipped to the bounds. Two newlines then a word give two empty
// lines and the word on the third. A focused view shows a caret after the last character.

#include "platform/graphics/CGGeometry.h"

class UITextView;

namespace platform {

inline constexpr double kTextViewInsetX = 8;
inline constexpr double kTextViewInsetTop = 6;

class Painter;

void drawTextView(Painter& painter, const UITextView& view, CGRect bounds);

}  // namespace platform
