/*
 * Builds a VideoFrame in memory from a Colour, whose YUV values are written straight into YUY2 and
 * NV12 buffers, while its RGB values go through solidImage and the JPEG encoder for MJPEG. The
 * planes are raw pointers into a byte vector that the frame shares through storage, so they stay
 * valid after makeFrame returns.
 */
#pragma once

// Frames as cameras push them to their sinks, of one colour, in the formats cameras send.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/ImageCodecs.h"
#include "platform/media/FrameSink.h"
#include "tests/support/SolidImage.h"

namespace test_support {

using platform::CameraPixelFormat;
using platform::VideoFrame;
using platform::VideoFrameRef;

// Nothing converts one triple into the other, so a new colour must give both in agreement.
struct Colour {
    std::uint8_t y, u, v;  // as a camera sends it
    std::uint8_t r, g, b;  // what it shows as
};
// BT.601 studio range.
constexpr Colour kRed{81, 90, 240, 255, 0, 0};
constexpr Colour kBlue{41, 240, 110, 0, 0, 255};

inline VideoFrameRef makeFrame(CameraPixelFormat format, int width, int height,
                               const Colour& colour, double timestamp, std::uint64_t sequence) {
    auto frame = std::make_shared<VideoFrame>();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->timestamp = timestamp;
    frame->sequence = sequence;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    const auto w = std::size_t(width), h = std::size_t(height);
    switch (format) {
        case CameraPixelFormat::YUY2:
            bytes->resize(w * h * 2);
            // Two neighbouring pixels share one U and one V: a 4x2 frame takes 4 passes and 16
            // bytes.
            for (std::size_t i = 0; i < w * h / 2; ++i) {
                (*bytes)[4 * i] = colour.y;
                (*bytes)[4 * i + 1] = colour.u;
                (*bytes)[4 * i + 2] = colour.y;
                (*bytes)[4 * i + 3] = colour.v;
            }
            frame->planes[0] = {bytes->data(), w * 2, bytes->size()};
            break;
        case CameraPixelFormat::NV12:
            bytes->assign(w * h, colour.y);
            for (std::size_t i = 0; i < w * h / 4; ++i) {
                bytes->push_back(colour.u);
                bytes->push_back(colour.v);
            }
            // Pointers are taken only after the last push_back, which may move the bytes. At 4x2,
            // 8 Y bytes precede 2 UV pairs, so plane 1 is 4 bytes at offset 8.
            frame->planes[0] = {bytes->data(), w, w * h};
            frame->planes[1] = {bytes->data() + w * h, w, w * h / 2};
            frame->planeCount = 2;
            break;
        case CameraPixelFormat::MJPEG: {
            auto picture = solidImage(width, height, colour.r, colour.g, colour.b);
            *bytes =
                platform::encodeJPEG(picture->CGImage(), platform::JPEGOptions{}).releaseValue();
            // The stride is 0 because compressed data has no rows.
            frame->planes[0] = {bytes->data(), 0, bytes->size()};
            break;
        }
        default:
            // This fails the test without ending it; the frame is still returned, with an empty
            // byte vector.
            ADD_FAILURE() << "no test frames of that format";
    }
    frame->storage = bytes;
    return frame;
}

}  // namespace test_support
