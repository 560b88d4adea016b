#pragma once

// Whole-file operations on JPEG photos that flow by rows instead of holding whole pictures:
// rows are decoded on one thread and resampled and coded in strips on others as soon as their
// rows are there, so memory stays a few strips whatever the picture's size. A decoder that
// gives planes has them resampled in bands and strips as they are (no colour conversion);
// BGRX rows go through column tiles. Only pictures stored upright stream: a turned one needs
// its whole picture first.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/JPEGStream.h"
#include "platform/graphics/Resampler.h"

namespace platform {

struct StreamOptions {
    int quality = 90;
    bool subsampling420 = true;
    int maxThreads = 0;  // 0: the usable cores
    // Below this many output pixels the threads cost more than they save: a 1 MP photo streams
    // as fast on one thread (the decoding sets the pace) for less CPU time.
    std::int64_t pixelsForThreads = 3'000'000;
};

// The decoder's picture resampled to width x height and coded as a JPEG; from planes, the
// chroma is resampled at its own resolution, which may differ from the whole-picture path by
// the few levels that path's chroma upsampling and downsampling blur away.
ErrorOr<std::vector<std::uint8_t>> streamResizeJPEG(JPEGRowDecoder& decoder, int width, int height,
                                                    ResampleFilter filter,
                                                    const StreamOptions& options);

// A picture stamped on the rows as they pass: pixel (x, y) of the mark covers pixel
// (left + x, top + y) of the photo, drawn over it; premultiplied BGRA or BGRX.
struct RowStamp {
    const CGImage* image = nullptr;
    int left = 0;
    int top = 0;
};

// One decoded BGRX row y of a photo: the stamp drawn over it (in place), then its green as
// the grey of each pixel.
void greyRow(std::uint8_t* bgrx, int width, int y, const RowStamp& stamp, std::uint8_t* grey);

// The decoder's picture stamped and turned grey (its green), coded as a one-component JPEG.
ErrorOr<std::vector<std::uint8_t>> streamGreyJPEG(JPEGRowDecoder& decoder, const RowStamp& stamp,
                                                  const StreamOptions& options);

}  // namespace platform
