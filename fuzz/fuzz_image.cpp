// Decodes arbitrary bytes as a picture: JPEG (with its EXIF orientation) or PNG, sniffed from
// the bytes as every reader does, at full size and at the reduced sizes thumbnails use, and
// as a live camera frame at each reduced scale. Built twice, with a JPEG and a PNG corpus. A
// refusal is fine; a crash, a leak or a hang is not.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/graphics/ImageCodecs.h"
#include "platform/media/LiveJPEG.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto full = platform::decodeImage(bytes); !full.isError()) {
        // A decoded picture is whole: the last pixel of every row can be read.
        const auto& image = full.value().image;
        volatile std::uint8_t sink = 0;
        if (image->width() > 0)
            for (int y = 0; y < image->height(); ++y)
                sink = sink + image->row(y)[std::size_t(image->width()) * 4 - 1];
    }
    (void)platform::decodeImageScaled(bytes, 16, 16);
    (void)platform::decodeImageScaled(bytes, 1, 300);
    for (const int minWidth : {1, 100, 400}) {
        auto live = platform::decodeLiveJPEG(bytes, minWidth);
        if (!live.isError()) {
            const auto& image = live.value();
            volatile std::uint8_t sink =
                image->row(image->height() - 1)[std::size_t(image->width()) * 4 - 1];
            (void)sink;
        }
    }
    return 0;
}
