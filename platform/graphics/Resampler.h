#pragma once

// Resampling of stored pictures (the hot path of enlarging every photo). Pixel centres map as
// (x + 0.5) * (source / destination) - 0.5, edges clamped. The work may be split over a few
// threads inside the call: the output is cut into column tiles, each resampled by its own
// thread with the filter taps of one graph over the whole picture, so the seams do not show.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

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

// The same resampling in two passes that any threads may run on any bands at once, built once
// per picture size: a horizontal pass over bands of source rows into 15-bit rows of the
// output's width, and a vertical pass from those to output rows of bytes, with the taps of
// both computed once for the whole picture (the vertical taps of many column tiles, and
// zimg's filter building, cost more than the picture's own decoding at a few megapixels).
class PlanarBands {
public:
    // Null when a size is invalid or memory is short.
    static std::unique_ptr<PlanarBands> create(const PlanarSize& source, const PlanarSize& target,
                                               ResampleFilter filter);
    ~PlanarBands();

    // Source luma rows one horizontal pass takes (chroma: this >> source shiftY).
    int bandRows() const { return m_bandRows; }
    // Bytes of one thread's scratch for horizontal().
    std::size_t scratchBytes() const { return m_scratchBytes; }
    // Samples between the starts of two of plane p's intermediate rows (a multiple of 32).
    std::size_t intermediateStride(int plane) const { return m_intermediateStride[plane]; }

    // Band rows of each source plane (bytes) to the same rows, resampled across, of the
    // intermediate planes; scratch: scratchBytes(), 64-byte aligned.
    bool horizontal(const std::uint8_t* const* const source[3], std::uint16_t* const* const out[3],
                    void* scratch) const;

    // The intermediate rows output rows [first, first + count) of plane p read: [low, high].
    void sourceRows(int plane, int first, int count, int& low, int& high) const;
    // Output rows [first, first + count) of plane p, `stride` bytes apart, from intermediate
    // row r at row(r); rows are written in whole vectors of 8 bytes past the plane's width.
    void vertical(int plane, int first, int count,
                  const std::function<const std::uint16_t*(int row)>& row, std::uint8_t* out,
                  std::size_t stride) const;

    struct Taps;
    struct Across;

private:
    PlanarBands() = default;
    PlanarSize m_source, m_target;
    int m_bandRows = 0;
    std::size_t m_scratchBytes = 0;
    std::size_t m_intermediateStride[3] = {};
    std::unique_ptr<Across> m_across[2];  // horizontal taps of luma and chroma
    std::unique_ptr<Taps> m_taps[2];      // vertical taps of luma and chroma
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
