/*
 * Stamps camera frames on the monotonic clock and fills in VideoFrame planes, either over one
 * block of bytes or over a picture already in memory. No pixel is copied: planes are pointers, so
 * the bytes must stay alive through the frame's storage, which setOneBlock leaves to its caller
 * and frameOfPicture sets itself.
 */
#include "platform/media/FrameSink.h"

#include <time.h>

#include <algorithm>

namespace platform {

double captureClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double captureTimeFrom(double stamp) {
    const double now = captureClockNow();
    // With now at 100.0, a stamp of 99.2 is kept, while 0, 98.9 and 100.1 all become 100.0.
    return stamp > 0 && stamp <= now && now - stamp < 1.0 ? stamp : now;
}

void VideoFrame::setOneBlock(const std::uint8_t* data, std::size_t size, std::size_t stride) {
    planes = {};
    planeCount = 1;
    planes[0] = {data, stride, size};
    if (format != CameraPixelFormat::NV12 && format != CameraPixelFormat::I420) return;
    const std::size_t luma = stride ? stride : static_cast<std::size_t>(width);
    const std::size_t rows = static_cast<std::size_t>(height);
    const std::size_t chromaRows = (rows + 1) / 2;
    if (size < luma * rows) return;  // too short to hold its planes: one block, read as such
    // I420 of 5 x 3 with stride 0 and 27 bytes: luma 5 x 3 = 15, chroma rows of 3 bytes, two of
    // them, so U starts at 15 and V at 21, 6 bytes each.
    const std::size_t chroma = format == CameraPixelFormat::NV12 ? luma : (luma + 1) / 2;
    planes[0].size = luma * rows;
    std::size_t at = planes[0].size;
    planeCount = format == CameraPixelFormat::NV12 ? 2 : 3;
    for (int i = 1; i < planeCount; ++i) {
        // The last plane takes all that is left, so the sizes add up to the block's again when
        // raw() joins them; the min keeps the subtraction from wrapping on short data.
        const std::size_t n =
            i + 1 < planeCount ? std::min(size - at, chroma * chromaRows) : size - at;
        planes[static_cast<std::size_t>(i)] = {data + at, chroma, n};
        at += n;
    }
}

VideoFrameRef frameOfPicture(const CGImageRef& picture, std::uint64_t sequence,
                             std::optional<UIImageOrientation> orientation) {
    auto frame = std::make_shared<VideoFrame>();
    frame->format = picture->format() == CGPixelFormat::BGRX ? CameraPixelFormat::BGRx
                                                             : CameraPixelFormat::BGRA;
    frame->width = picture->width();
    frame->height = picture->height();
    frame->planes[0] = {picture->data(), picture->bytesPerRow(),
                        picture->bytesPerRow() * static_cast<std::size_t>(picture->height())};
    frame->timestamp = captureClockNow();
    frame->sequence = sequence;
    frame->orientation = orientation;
    frame->storage = picture;
    return frame;
}

}  // namespace platform
