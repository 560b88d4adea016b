// Streams arbitrary bytes through the whole-file JPEG operations as snapora-image runs them:
// the resizes up and down from the file's planes and from colour rows, on one thread and on
// several, and grey. A refusal is fine; a crash, a leak, a hang or a result that is not a
// whole JPEG of the asked size is not.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/JPEGStream.h"
#include "platform/graphics/StreamingResize.h"

namespace {

// The operations' cost grows with the picture: larger ones would only slow the search.
constexpr std::int64_t kMostPixels = 200'000;
constexpr int kMinPlanarSide = 16;  // below it snapora-image resizes from colour rows

void expectPicture(const platform::ErrorOr<std::vector<std::uint8_t>>& coded, int width,
                   int height) {
    if (coded.isError()) return;
    auto decoded = platform::decodeImage(coded.value());
    if (decoded.isError() || decoded.value().image->width() != width ||
        decoded.value().image->height() != height)
        std::abort();
}

void resize(std::span<const std::uint8_t> bytes, double factor, bool planes, int threads) {
    auto opened = platform::JPEGRowDecoder::open(bytes, planes);
    if (opened.isError()) return;
    auto& decoder = *opened.value();
    if (std::int64_t(decoder.width()) * decoder.height() > kMostPixels) return;
    const int width = std::max(1, int(std::lround(decoder.width() * factor)));
    const int height = std::max(1, int(std::lround(decoder.height() * factor)));
    if (decoder.planar() && std::min(width, height) < kMinPlanarSide) return;
    platform::StreamOptions options;
    options.maxThreads = threads;
    options.pixelsForThreads = 0;
    expectPicture(platform::streamResizeJPEG(decoder, width, height,
                                             platform::ResampleFilter::Lanczos3, options),
                  width, height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    resize(bytes, std::sqrt(2.0), true, 1);
    resize(bytes, std::sqrt(0.5), true, 3);
    resize(bytes, std::sqrt(2.0), false, 3);
    resize(bytes, std::sqrt(0.5), false, 1);

    auto opened = platform::JPEGRowDecoder::open(bytes);
    if (opened.isError()) return 0;
    auto& decoder = *opened.value();
    if (std::int64_t(decoder.width()) * decoder.height() > kMostPixels) return 0;
    const int width = decoder.width(), height = decoder.height();
    platform::StreamOptions options;
    options.maxThreads = 3;
    options.pixelsForThreads = 0;
    expectPicture(platform::streamGreyJPEG(decoder, {}, options), width, height);
    return 0;
}
