#pragma once

// A picture flipped left to right as it shows, in its pixels (not through its orientation),
// so every viewer of a saved file sees the same. A picture that shows sideways (orientation
// left or right, mirrored or not) is stored turned a quarter, so its shown left and right are
// its stored top and bottom: its rows are reversed; any other has its columns reversed. The
// orientation stays as it was.
//
//   3 x 1 BGRX  [a b c], up     -> [c b a]
//   1 x 3 BGRX  [a; b; c], right -> [c; b; a]   (shows as a row of 3, flipped)

#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"

namespace platform {

// Null when memory is short or the picture is null.
CGImageRef mirroredAsShown(const CGImageRef& picture, UIImageOrientation orientation);

}  // namespace platform
