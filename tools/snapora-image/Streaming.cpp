#include "tools/snapora-image/Streaming.h"

#include <cmath>

#include "app/UIImage-Scale.h"
#include "platform/core/FileSystem.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/JPEGStream.h"
#include "platform/graphics/StreamingResize.h"

namespace {

// Results with a side shorter than this are made from colour rows (see streamPhoto).
constexpr int kMinPlanarSide = 16;

// The size _imageScaledToSize gives for a display size; false when it gives nothing.
bool scaledPixels(CGSize size, int& width, int& height) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return false;
    if (size.width <= 0 || size.height <= 0) return false;
    const double w = std::max(1.0, std::round(static_cast<double>(size.width)));
    const double h = std::max(1.0, std::round(static_cast<double>(size.height)));
    if (w * h > static_cast<double>(platform::kMaxImagePixels)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// The mark as convertToGreyscale draws it: 50 pixels from the left, its bottom edge its own
// height plus 50 above the photo's bottom. Only a mark drawn one to one streams.
std::optional<platform::RowStamp> stampFor(const UIImage* watermark, int photoHeight) {
    platform::RowStamp stamp;
    if (!watermark || !watermark->CGImage()) return stamp;
    const CGSize size = watermark->size();
    const CGImageRef& pixels = watermark->CGImage();
    if (watermark->imageOrientation() != UIImageOrientationUp ||
        size.width != static_cast<CGFloat>(pixels->width()) ||
        size.height != static_cast<CGFloat>(pixels->height()))
        return std::nullopt;
    stamp.image = pixels.get();
    stamp.left = 50;
    stamp.top = photoHeight - 2 * pixels->height() - 50;
    return stamp;
}

}  // namespace

std::optional<platform::ErrorOr<std::vector<std::uint8_t>>> streamPhoto(StreamOperation operation,
                                                                        const std::string& path,
                                                                        const UIImage* watermark,
                                                                        int threads) {
    auto bytes = platform::readFile(path, platform::kMaxImageFileBytes);
    if (bytes.isError()) return std::nullopt;  // the whole path gives the reason
    const auto& data = bytes.value();
    if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return std::nullopt;
    // The resizes work on the file's own Y'CbCr planes; grey needs the colours.
    auto opened = platform::JPEGRowDecoder::open(data, operation != StreamOperation::Grey);
    // A header the row decoder refuses gets the whole path's own words for it.
    if (opened.isError()) return std::nullopt;
    if (opened.value()->orientation() != UIImageOrientationUp) return std::nullopt;

    platform::StreamOptions options;
    options.maxThreads = threads;
    const CGSize size = CGSizeMake(static_cast<CGFloat>(opened.value()->width()),
                                   static_cast<CGFloat>(opened.value()->height()));
    platform::ErrorOr<std::vector<std::uint8_t>> result = platform::Error("nothing done");
    if (operation == StreamOperation::Grey) {
        auto& decoder = *opened.value();
        auto stamp = stampFor(watermark, decoder.height());
        if (!stamp) return std::nullopt;
        result = platform::streamGreyJPEG(decoder, *stamp, options);
    } else {
        int width = 0, height = 0;
        const CGSize target = operation == StreamOperation::Supersize ? supersizedSize(size)
                                                                      : unsupersizedSize(size);
        if (!scaledPixels(target, width, height)) return std::nullopt;
        // A chroma sample of a picture a few pixels across straddles its edge: such tiny
        // results go by colours, as the whole path makes them.
        if (opened.value()->planar() && std::min(width, height) < kMinPlanarSide) {
            opened = platform::JPEGRowDecoder::open(data, false);
            if (opened.isError()) return std::nullopt;
        }
        result = platform::streamResizeJPEG(*opened.value(), width, height,
                                            platform::ResampleFilter::Lanczos3, options);
    }
    if (result.isError()) return std::move(result).about(path);
    return result;
}
