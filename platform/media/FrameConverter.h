#pragma once

// Camera frames as they come off a device or a PipeWire stream, turned into BGRX pictures:
// YUY2 (YUYV), UYVY, NV12 and I420 through libyuv, BGRx/RGBx/BGRA/RGBA by a copy, MJPEG through
// TurboJPEG, or for a live picture through a reduced-scale decoder of our own (LiveJPEG.h).
// The same code serves every camera and every sink.
//
// A live picture is wanted small and often, a shot rarely and whole: convertFrame takes the
// width it should reach at least, and a JPEG frame is decoded straight at a reduced scale
// (1920 x 1080 for at least 640 wide decodes at 3/8, 720 x 405), which saves the inverse
// transform of the rest; reading the compressed data costs the same at every scale.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/CGImage.h"
#include "platform/media/CameraOffer.h"

namespace platform {

// How well a format suits us when two offers are otherwise alike: raw formats cost less than
// a JPEG decode. Higher is better.
int cameraPixelFormatRank(CameraPixelFormat format);

struct RawFrame {
    CameraPixelFormat format = CameraPixelFormat::YUY2;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;  // bytes of data that hold the frame (its first plane when chroma is set)
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes per row of the first plane; 0: the tightest for the format
    // The chroma planes of NV12 (one, UV) and I420 (U, then V) where they do not follow the
    // first plane in one block: each with its bytes a row and its size. Null: they follow it.
    struct Plane {
        const std::uint8_t* data = nullptr;
        std::size_t stride = 0;
        std::size_t size = 0;
    };
    Plane chroma[2];
};

// The frame as BGRX. With minWidth > 0 the picture may come smaller than the frame, down to
// about that width, keeping its shape (a live picture); with 0 it is the frame's full size.
// A frame too short for its size, or a JPEG that does not decode whole (truncated, corrupt),
// is an error: never a half picture.
ErrorOr<CGImageRef> convertFrame(const RawFrame& frame, int minWidth = 0);

// The largest picture a camera is read at: the largest a photo can be enlarged from (its
// pixel count doubles, up to kMaxImagePixels). Larger offers are not taken.
inline constexpr std::int64_t kMaxCameraPixels = kMaxImagePixels / 2;

inline constexpr double kMinimumFramesPerSecond = 15;

// The offer to take: the largest picture (any shape, up to kMaxCameraPixels) among those at 15
// frames a second or more (a rate the camera does not state counts as enough), else the
// largest at any rate; at one size the highest rate, then the cheaper format. Empty when
// nothing usable is offered.
std::optional<CameraOffer> chooseCameraOffer(const std::vector<CameraOffer>& offers);

// The live picture of a frame: what a 320-point viewfinder shows at scale 2 pixel for pixel,
// kLivePictureWidth wide (a raw frame no wider keeps its size). A JPEG frame is decoded at the
// smallest reduced scale at least kLiveJPEGWidth wide (1920 x 1080 decodes at 1/4, 480 x 270)
// and enlarged: decoding is most of what a live MJPEG camera costs, enlarging a small picture
// next to nothing. A raw frame is reduced a band of rows at a time, so what it costs in memory
// besides the picture does not grow with the frame's height (a 100-megapixel frame takes a few
// megabytes, not the 400 of its BGRX copy).
inline constexpr int kLivePictureWidth = 640;
inline constexpr int kLiveJPEGWidth = 480;
ErrorOr<CGImageRef> convertLiveFrame(const RawFrame& frame);

// A live picture about `width` wide of a full-size one.
CGImageRef previewOf(const CGImageRef& full, int width);

}  // namespace platform
