#pragma once

// The live picture of an MJPEG camera, decoded fast: a baseline JPEG (Y'CbCr 4:4:4, 4:2:2 or
// 4:2:0, or grey) straight at 1/8, 1/4 or 3/8 of its size per side. Each sample is the mean of
// the block's whole inverse transform over the part of the block it covers, as the frame
// decoded whole and box-filtered down gives it: summed up from the coefficients as they are
// read (most are zero), never transformed whole. The chroma of a subsampled frame is rebuilt
// at the luma's resolution. Reading the compressed data, most of a frame's cost at these
// scales, runs on the data with its stuffing taken out, from a word kept full.
//
// A frame is refused exactly when libjpeg (as TurboJPEG decodes it) would refuse it or warn
// about it, and taken when it would decode it without a word: a broken frame shows nowhere,
// whichever decoder meets it. A shot is still decoded whole by TurboJPEG.

#include <cstdint>
#include <span>

#include "platform/core/Error.h"
#include "platform/graphics/CGImage.h"

namespace platform {

// The frame as BGRX at the smallest scale in eighths at least minWidth wide, the one TurboJPEG
// would choose. Errors by cause: Unsupported when that scale is above 3/8 or the frame is of a
// kind left to TurboJPEG (progressive, arithmetic-coded, 12-bit, CMYK or RGB, other sampling,
// anything in its headers libjpeg would warn about); Truncated when its data is cut off with
// the file; Corrupt when its data is broken. Never a half picture.
ErrorOr<CGImageRef> decodeLiveJPEG(std::span<const std::uint8_t> jpeg, int minWidth);

}  // namespace platform
