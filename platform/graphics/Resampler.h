#pragma once

// Resampling of stored pictures (the hot path of enlarging every photo). Pixel centres map as
// (x + 0.5) * (source / destination) - 0.5, edges clamped. The work may be split over a few
// threads inside the call.

#include "platform/graphics/CGImage.h"

namespace platform {

enum class ResampleFilter { Bilinear, Lanczos3 };

// A new picture of width x height in the source's pixel format; null when a size is not
// positive, above kMaxImagePixels, or memory is short.
CGImageRef resampleImage(const CGImageRef& source, int width, int height, ResampleFilter filter);
// The same with at most maxThreads threads (1 keeps the work on the calling thread; 0 lets the
// resampler choose, as the call above does).
CGImageRef resampleImage(const CGImageRef& source, int width, int height, ResampleFilter filter,
                         int maxThreads);

}  // namespace platform
