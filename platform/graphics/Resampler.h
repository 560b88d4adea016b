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

// A Y'CbCr picture by planes of bytes, for pipelines that keep a JPEG's own planes: luma of
// width x height, chroma of ceil(width / 2^shiftX) x ceil(height / 2^shiftY), each chroma sample
// centred on the luma samples it covers (as JPEG places them).
struct PlanarSize {
    int width = 0, height = 0;
    int shiftX = 0, shiftY = 0;
};

// Rows of the planes: plane 0 is Y, 1 Cb, 2 Cr; `row` counts the plane's own rows. A tile
// asks for luma rows in increasing order, and for chroma row r with luma rows r << shiftY.
// Output rows may run one past the picture's edge (a plane of odd size) into padding: they
// need room but are no part of the picture.
struct PlanarRowStreams {
    // Once tile t asks for luma row i it no longer needs luma rows below i, nor chroma rows
    // below i >> shiftY.
    std::function<const std::uint8_t*(int tile, int plane, int row)> sourceRow;
    std::function<std::uint8_t*(int tile, int plane, int row)> destinationRow;
    // Tile t has written its columns of luma row j and of the chroma rows up to j's.
    std::function<void(int tile, int row)> rowWritten;
    std::function<void()> abort;
};

// Each plane resampled with the filter so that the planes keep their places on the picture;
// threads and failures as resampleRows.
bool resamplePlanarRows(const PlanarSize& source, const PlanarSize& target, ResampleFilter filter,
                        int tiles, const PlanarRowStreams& streams);

// How many tiles resampleRows uses for this output with at most maxThreads threads (0: the
// resampler chooses from the usable cores).
int resampleTileCount(int width, int height, int maxThreads);

// False when a size is invalid, memory is short or a thread cannot be started.
bool resampleRows(int sourceWidth, int sourceHeight, bool opaque, int width, int height,
                  ResampleFilter filter, int tiles, const RowStreams& streams);

// The cores this process may run on (a container or taskset may allow fewer).
int usableCores();

namespace testing {
// Where the resampler's planar row buffers come from, so a test can put them against a guard
// page; null restores the default.
using ScratchAllocate = void* (*)(std::size_t bytes);
using ScratchFree = void (*)(void* block);
void setScratchAllocator(ScratchAllocate allocate, ScratchFree release);
}  // namespace testing

}  // namespace platform
