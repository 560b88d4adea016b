#pragma once

// The live picture of an MJPEG camera, decoded fast: a baseline JPEG (Y'CbCr 4:4:4, 4:2:2 or
// 4:2:0, or grey) straight at 1/8, 1/4 or 3/8 of its size per side. Each block is rebuilt
// from its lowest frequencies alone (1 x 1 to 3 x 3 of them), so the coefficients a smaller
// picture cannot show are read past, never stored or transformed; the chroma of a subsampled
// frame is rebuilt at the luma's resolution, as TurboJPEG does at these scales. Reading the
// compressed data, most of a frame's cost at these scales, runs on the data with its stuffing
// taken out, from a word kept full. A shot is still decoded whole by TurboJPEG.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/core/Error.h"
#include "platform/graphics/CGImage.h"

namespace platform {

// The frame as BGRX at the smallest scale in eighths at least minWidth wide, the one TurboJPEG
// would choose. Empty when that scale is above 3/8 or the JPEG is of a kind left to TurboJPEG
// (progressive, arithmetic-coded, 12-bit, CMYK or RGB, other sampling); an error when it is
// one of ours but its data is broken or cut short: never a half picture.
std::optional<ErrorOr<CGImageRef>> decodeLiveJPEG(std::span<const std::uint8_t> jpeg, int minWidth);

}  // namespace platform
