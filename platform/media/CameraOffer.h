#pragma once

// What a camera sends: the pixel format, the size and the rate of its frames.

#include <string>
#include <vector>

namespace platform {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

enum class CameraPixelFormat { YUY2, UYVY, NV12, I420, BGRx, RGBx, BGRA, RGBA, MJPEG };

const char* cameraPixelFormatName(CameraPixelFormat format);

// One way a camera can send frames, or the way it sends them.
struct CameraOffer {
    CameraPixelFormat format = CameraPixelFormat::YUY2;
    PixelSize size;
    double framesPerSecond = 0;  // 0: the camera does not say
    bool operator==(const CameraOffer&) const = default;
};

// "1920 x 1080 MJPEG 30 fps"
std::string describeCameraOffer(const CameraOffer& offer);

// What a camera offers, as a list to choose from: the largest picture first, at one size the
// highest rate first; of offers alike in size and rate only the one cheapest to read (raw
// before MJPEG, see cameraPixelFormatRank); none larger than a camera is read at
// (kMaxCameraPixels) or of no size.
std::vector<CameraOffer> cameraOfferList(std::vector<CameraOffer> offers);

}  // namespace platform
