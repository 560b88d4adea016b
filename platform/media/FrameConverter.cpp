#include "platform/media/FrameConverter.h"

#include <libyuv.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/media/LiveJPEG.h"

namespace platform {

namespace {

// A fresh decoder a frame: a reused one keeps the tables of earlier frames (a broken one's
// too), which a frame without its own then decodes with where libjpeg would use the usual
// ones or refuse it. Making one costs microseconds.
struct TJDecoder {
    tjhandle handle = tjInitDecompress();
    TJDecoder() = default;
    TJDecoder(const TJDecoder&) = delete;
    TJDecoder& operator=(const TJDecoder&) = delete;
    ~TJDecoder() {
        if (handle) tjDestroy(handle);
    }
};

std::size_t tightStride(CameraPixelFormat format, int width) {
    switch (format) {
        case CameraPixelFormat::YUY2:
        case CameraPixelFormat::UYVY:
            return static_cast<std::size_t>(width) * 2;
        case CameraPixelFormat::NV12:
        case CameraPixelFormat::I420:
            return static_cast<std::size_t>(width);
        case CameraPixelFormat::BGRx:
        case CameraPixelFormat::RGBx:
        case CameraPixelFormat::BGRA:
        case CameraPixelFormat::RGBA:
            return static_cast<std::size_t>(width) * 4;
        case CameraPixelFormat::MJPEG:
            return 0;
    }
    return 0;
}

// Bytes the frame needs: the last row need not be padded to the stride.
std::size_t neededBytes(CameraPixelFormat format, int width, int height, std::size_t stride) {
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t row = tightStride(format, width);
    switch (format) {
        case CameraPixelFormat::NV12: {
            const std::size_t chromaRows = (h + 1) / 2;
            return stride * h + stride * (chromaRows - 1) + ((width + 1) / 2) * 2;
        }
        case CameraPixelFormat::I420: {
            const std::size_t chromaRows = (h + 1) / 2;
            const std::size_t chromaStride = (stride + 1) / 2;
            return stride * h + chromaStride * chromaRows * 2;
        }
        default:
            return stride * (h - 1) + row;
    }
}

ErrorOr<CGImageRef> decodeJPEG(const RawFrame& frame, int minWidth) {
    if (frame.size < 4 || frame.data[0] != 0xFF || frame.data[1] != 0xD8)
        return Error(ErrorCode::Corrupt, "an MJPEG frame that is not a JPEG");
    if (minWidth > 0) {
        auto live = decodeLiveJPEG({frame.data, frame.size}, minWidth);
        if (!live.isError() || !live.error().is(ErrorCode::Unsupported)) return live;
    }
    const TJDecoder decoder;
    tjhandle handle = decoder.handle;
    if (!handle) return Error("cannot start a JPEG decoder");
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, frame.data, static_cast<unsigned long>(frame.size), &width,
                            &height, &subsampling, &colorspace) != 0)
        return Error(ErrorCode::Corrupt,
                     std::string("a broken MJPEG frame (") + tjGetErrorStr2(handle) + ")");
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxImagePixels)
        return Error("an MJPEG frame of an unusable size");
    // The smallest scale that still gives minWidth.
    int outWidth = width, outHeight = height;
    if (minWidth > 0 && minWidth < width) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        for (int i = 0; i < count; ++i) {
            const int w = TJSCALED(width, factors[i]);
            const int h = TJSCALED(height, factors[i]);
            if (w >= minWidth && w < outWidth && h > 0) {
                outWidth = w;
                outHeight = h;
            }
        }
    }
    auto target = CGImage::allocate(outWidth, outHeight, CGPixelFormat::BGRX);
    if (!target.image) return Error("out of memory for a frame");
    const int r =
        tjDecompress2(handle, frame.data, static_cast<unsigned long>(frame.size), target.pixels,
                      outWidth, static_cast<int>(target.image->bytesPerRow()), outHeight, TJPF_BGRX,
                      // A live picture is small and gone in a 30th of a second.
                      TJFLAG_FASTDCT | (outWidth < width ? TJFLAG_FASTUPSAMPLE : 0));
    // A warning means the data ran out or was damaged: the rest of the picture is made up.
    if (r != 0)
        return Error(ErrorCode::Corrupt,
                     std::string("a broken MJPEG frame (") + tjGetErrorStr2(handle) + ")");
    return CGImageRef(std::move(target.image));
}

}  // namespace

const char* cameraPixelFormatName(CameraPixelFormat format) {
    switch (format) {
        case CameraPixelFormat::YUY2:
            return "YUY2";
        case CameraPixelFormat::UYVY:
            return "UYVY";
        case CameraPixelFormat::NV12:
            return "NV12";
        case CameraPixelFormat::I420:
            return "I420";
        case CameraPixelFormat::BGRx:
            return "BGRx";
        case CameraPixelFormat::RGBx:
            return "RGBx";
        case CameraPixelFormat::BGRA:
            return "BGRA";
        case CameraPixelFormat::RGBA:
            return "RGBA";
        case CameraPixelFormat::MJPEG:
            return "MJPEG";
    }
    return "?";
}

int cameraPixelFormatRank(CameraPixelFormat format) {
    switch (format) {
        case CameraPixelFormat::BGRx:
        case CameraPixelFormat::BGRA:
            return 5;
        case CameraPixelFormat::RGBx:
        case CameraPixelFormat::RGBA:
            return 4;
        case CameraPixelFormat::NV12:
        case CameraPixelFormat::I420:
            return 3;
        case CameraPixelFormat::YUY2:
        case CameraPixelFormat::UYVY:
            return 2;
        case CameraPixelFormat::MJPEG:
            return 1;
    }
    return 0;
}

ErrorOr<CGImageRef> convertFrame(const RawFrame& frame, int minWidth) {
    if (!frame.data || frame.width <= 0 || frame.height <= 0 ||
        static_cast<std::int64_t>(frame.width) * frame.height > kMaxImagePixels)
        return Error("an empty or unusable frame");
    if (frame.format == CameraPixelFormat::MJPEG) return decodeJPEG(frame, minWidth);

    const std::size_t stride = frame.stride ? frame.stride : tightStride(frame.format, frame.width);
    if (stride < tightStride(frame.format, frame.width))
        return Error("a frame whose rows are shorter than its width");
    if (frame.size < neededBytes(frame.format, frame.width, frame.height, stride))
        return Error("a short frame (" + std::to_string(frame.size) + " bytes for " +
                     std::to_string(frame.width) + " x " + std::to_string(frame.height) + " " +
                     cameraPixelFormatName(frame.format) + ")");

    auto target = CGImage::allocate(frame.width, frame.height, CGPixelFormat::BGRX);
    if (!target.image) return Error("out of memory for a frame");
    std::uint8_t* out = target.pixels;
    const int outStride = static_cast<int>(target.image->bytesPerRow());
    const int s = static_cast<int>(stride);
    const int w = frame.width, h = frame.height;
    const std::uint8_t* in = frame.data;
    int r = 0;
    switch (frame.format) {
        case CameraPixelFormat::YUY2:
            r = libyuv::YUY2ToARGB(in, s, out, outStride, w, h);
            break;
        case CameraPixelFormat::UYVY:
            r = libyuv::UYVYToARGB(in, s, out, outStride, w, h);
            break;
        case CameraPixelFormat::NV12:
            r = libyuv::NV12ToARGB(in, s, in + stride * h, s, out, outStride, w, h);
            break;
        case CameraPixelFormat::I420: {
            const int cs = (s + 1) / 2;
            const std::uint8_t* u = in + stride * h;
            const std::uint8_t* v = u + static_cast<std::size_t>(cs) * ((h + 1) / 2);
            r = libyuv::I420ToARGB(in, s, u, cs, v, cs, out, outStride, w, h);
            break;
        }
        // libyuv names formats by their order in a little-endian word: its "ARGB" is B, G, R, A
        // in memory (our BGRX) and its "ABGR" is R, G, B, A.
        case CameraPixelFormat::BGRx:
        case CameraPixelFormat::BGRA:
            r = libyuv::ARGBCopy(in, s, out, outStride, w, h);
            break;
        case CameraPixelFormat::RGBx:
        case CameraPixelFormat::RGBA:
            r = libyuv::ABGRToARGB(in, s, out, outStride, w, h);
            break;
        case CameraPixelFormat::MJPEG:
            break;
    }
    if (r != 0)
        return Error(std::string("cannot convert a ") + cameraPixelFormatName(frame.format) +
                     " frame");
    CGImageRef full = std::move(target.image);
    if (minWidth > 0 && minWidth < w) return previewOf(full, minWidth);
    return full;
}

std::optional<CameraOffer> chooseCameraOffer(const std::vector<CameraOffer>& offers) {
    auto area = [](const CameraOffer& o) {
        return static_cast<std::int64_t>(o.size.width) * o.size.height;
    };
    auto fastEnough = [](const CameraOffer& o) {
        return o.framesPerSecond == 0 || o.framesPerSecond >= kMinimumFramesPerSecond - 0.01;
    };
    auto rate = [](const CameraOffer& o) {
        return o.framesPerSecond == 0 ? 30.0 : o.framesPerSecond;
    };
    const bool anyFastEnough = std::any_of(offers.begin(), offers.end(), [&](const CameraOffer& o) {
        return o.size.width > 0 && o.size.height > 0 && fastEnough(o);
    });
    std::optional<CameraOffer> best;
    for (const CameraOffer& o : offers) {
        if (o.size.width <= 0 || o.size.height <= 0 || area(o) > kMaxImagePixels) continue;
        if (anyFastEnough && !fastEnough(o)) continue;
        if (!best) {
            best = o;
            continue;
        }
        if (area(o) != area(*best)) {
            if (area(o) > area(*best)) best = o;
            continue;
        }
        if (rate(o) != rate(*best)) {
            if (rate(o) > rate(*best)) best = o;
            continue;
        }
        if (cameraPixelFormatRank(o.format) > cameraPixelFormatRank(best->format)) best = o;
    }
    return best;
}

std::string describeCameraOffer(const CameraOffer& offer) {
    std::string text = std::to_string(offer.size.width) + " x " +
                       std::to_string(offer.size.height) + " " +
                       cameraPixelFormatName(offer.format);
    if (offer.framesPerSecond > 0) {
        char fps[32];
        std::snprintf(fps, sizeof fps, " %g fps", offer.framesPerSecond);
        text += fps;
    }
    return text;
}

CGImageRef resizedTo(const CGImageRef& full, int width);

ErrorOr<CGImageRef> convertLiveFrame(const RawFrame& frame) {
    auto picture = convertFrame(
        frame, frame.format == CameraPixelFormat::MJPEG ? kLiveJPEGWidth : kLivePictureWidth);
    if (picture.isError()) return picture;
    return resizedTo(picture.value(), kLivePictureWidth);
}

CGImageRef previewOf(const CGImageRef& full, int width) {
    if (!full || width <= 0 || width >= full->width()) return full;
    return resizedTo(full, width);
}

CGImageRef resizedTo(const CGImageRef& full, int width) {
    if (!full || width <= 0 || width == full->width()) return full;
    const int height = std::max(
        1, static_cast<int>(static_cast<std::int64_t>(width) * full->height() / full->width()));
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    if (!target.image) return full;
    libyuv::ARGBScale(full->row(0), static_cast<int>(full->bytesPerRow()), full->width(),
                      full->height(), target.pixels, static_cast<int>(target.image->bytesPerRow()),
                      width, height, libyuv::kFilterBilinear);
    return target.image;
}

}  // namespace platform
