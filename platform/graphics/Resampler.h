#pragma once

// Resampling of stored pictures (the hot path of enlarging every photo). Pixel centres map as
// (x + 0.5) * (source / destination) - 0.5, edges clamped. The work may be split over a few
// threads inside the call: the output is cut into column tiles, each resampled by its own
// thread with the filter taps of one graph over the whole picture, so the seams do not show.

#include <cstddef>
#include <cstdint>
#include <functional>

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

// Resampling of a picture that arrives and leaves by rows, for pipelines that never hold a
// whole picture. Each tile runs on its own thread (tile 0 on the caller's) and asks for source
// rows and output rows in increasing order; the callbacks may block until a row is ready.
struct RowStreams {
    // Source row i, 4 bytes a pixel as CGImage stores them. Once tile t asks for row i it no
    // longer needs rows below i.
    std::function<const std::uint8_t*(int tile, int row)> sourceRow;
    // Where output row j goes; tile t writes only its own columns of it.
    std::function<std::uint8_t*(int tile, int row)> destinationRow;
    // Tile t has written its columns of output row j.
    std::function<void(int tile, int row)> rowWritten;
    // A tile has failed: the others may be waiting on rows it will never take or give.
    std::function<void()> abort;
};

// How many tiles resampleRows uses for this output with at most maxThreads threads (0: the
// resampler chooses from the usable cores).
int resampleTileCount(int width, int height, int maxThreads);

// False when a size is invalid, memory is short or a thread cannot be started.
bool resampleRows(int sourceWidth, int sourceHeight, bool opaque, int width, int height,
                  ResampleFilter filter, int tiles, const RowStreams& streams);

// The cores this process may run on (a container or taskset may allow fewer).
int usableCores();
// Caps usableCores() on the calling thread (0 lifts the cap): a caller running several jobs at
// once on threads of its own gives each job its share of the cores this way.
void setThreadShare(int threads);

namespace testing {
// Where the resampler's planar row buffers come from, so a test can put them against a guard
// page; null restores the default.
using ScratchAllocate = void* (*)(std::size_t bytes);
using ScratchFree = void (*)(void* block);
void setScratchAllocator(ScratchAllocate allocate, ScratchFree release);
}  // namespace testing

}  // namespace platform
