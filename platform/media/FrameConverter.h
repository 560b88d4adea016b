#pragma once

// Camera frames as they come off a device or a PipeWire stream, turned into BGRX pictures:
// YUY2 (YUYV), UYVY, NV12 and I420 through libyuv, BGRx/RGBx/BGRA/RGBA by a copy, MJPEG through
// TurboJPEG, or for a live picture through a reduced-scale decoder of our own (LiveJPEG.h).
// The same code serves the PipeWire and the V4L2 cameras.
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
#include "platform/media/CameraDevice.h"

namespace platform {

enum class CameraPixelFormat { YUY2, UYVY, NV12, I420, BGRx, RGBx, BGRA, RGBA, MJPEG };

const char* cameraPixelFormatName(CameraPixelFormat format);

// How well a format suits us when two offers are otherwise alike: raw formats cost less than
// a JPEG decode. Higher is better.
int cameraPixelFormatRank(CameraPixelFormat format);

struct RawFrame {
    CameraPixelFormat format = CameraPixelFormat::YUY2;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;  // bytes of data that hold the frame
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes per row of the first plane; 0: the tightest for the format
};

// The frame as BGRX. With minWidth > 0 the picture may come smaller than the frame, down to
// about that width, keeping its shape (a live picture); with 0 it is the frame's full size.
// A frame too short for its size, or a JPEG that does not decode whole (truncated, corrupt),
// is an error: never a half picture.
ErrorOr<CGImageRef> convertFrame(const RawFrame& frame, int minWidth = 0);

// One way a camera can send frames.
struct CameraOffer {
    CameraPixelFormat format = CameraPixelFormat::YUY2;
    PixelSize size;
    double framesPerSecond = 0;  // 0: the camera does not say
    bool operator==(const CameraOffer&) const = default;
};

inline constexpr double kMinimumFramesPerSecond = 15;

// The offer to take: the largest picture (any shape) among those at 15 frames a second or
// more (a rate the camera does not state counts as enough), else the largest at any rate; at
// one size the highest rate, then the cheaper format. Empty when nothing is offered.
std::optional<CameraOffer> chooseCameraOffer(const std::vector<CameraOffer>& offers);

// "1920 x 1080 MJPEG 30 fps"
std::string describeCameraOffer(const CameraOffer& offer);

// The live picture of a frame, kLivePictureWidth wide: what a 320-point viewfinder shows at
// scale 2 pixel for pixel. A JPEG frame is decoded at the smallest reduced scale at least
// kLiveJPEGWidth wide (1920 x 1080 decodes at 1/4, 480 x 270) and enlarged: decoding is most
// of what a live MJPEG camera costs, enlarging a small picture next to nothing.
inline constexpr int kLivePictureWidth = 640;
inline constexpr int kLiveJPEGWidth = 480;
ErrorOr<CGImageRef> convertLiveFrame(const RawFrame& frame);

// A live picture about `width` wide of a full-size one.
CGImageRef previewOf(const CGImageRef& full, int width);

}  // namespace platform
