#include "platform/media/FrameConverter.h"

#include <libyuv.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/core/Localization.h"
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

// Bytes in one row without padding, for the first plane where the format has several. It stands in
// for a stride given as 0 and is the least stride accepted. MJPEG has no rows, hence 0.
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

bool isPlanar(CameraPixelFormat format) {
    return format == CameraPixelFormat::NV12 || format == CameraPixelFormat::I420;
}

// Where a raw frame's planes lie, checked against the bytes it has.
struct Planes {
    const std::uint8_t* data[3] = {};
    int stride[3] = {};
};

// Bytes a plane of `rows` rows needs: the last row need not be padded to the stride.
std::size_t planeBytes(std::size_t stride, std::size_t rows, std::size_t row) {
    return rows == 0 ? 0 : stride * (rows - 1) + row;
}

Error shortFrame(const RawFrame& frame) {
    return Error(formatText(_("a short frame (%s bytes for %s x %s %s)"),
                            std::to_string(frame.size).c_str(), std::to_string(frame.width).c_str(),
                            std::to_string(frame.height).c_str(),
                            cameraPixelFormatName(frame.format)));
}

// The chroma planes of NV12 (one, UV) and I420 (U, then V), after a luma of `stride` bytes a
// row: where the frame says they are, else following the luma in its block; `needed` becomes
// the bytes the block must then hold.
ErrorOr<void> chromaPlanes(const RawFrame& frame, std::size_t stride, Planes& p,
                           std::size_t& needed) {
    const bool nv12 = frame.format == CameraPixelFormat::NV12;
    const int count = nv12 ? 1 : 2;
    const std::size_t rows = (static_cast<std::size_t>(frame.height) + 1) / 2;
    const std::size_t halfWidth = (static_cast<std::size_t>(frame.width) + 1) / 2;
    const std::size_t row = nv12 ? halfWidth * 2 : halfWidth;
    // NV12's UV plane has the luma's stride, I420's U and V half of it.
    const std::size_t following = nv12 ? stride : (stride + 1) / 2;
    std::size_t at = stride * static_cast<std::size_t>(frame.height);
    for (int i = 0; i < count; ++i) {
        if (frame.chroma[0].data) {
            // In blocks of their own, each checked against its own size.
            const RawFrame::Plane& c = frame.chroma[i];
            const std::size_t cs = c.stride ? c.stride : following;
            if (!c.data || cs < row || c.size < planeBytes(cs, rows, row)) return shortFrame(frame);
            p.data[i + 1] = c.data;
            p.stride[i + 1] = static_cast<int>(cs);
            continue;
        }
        p.data[i + 1] = frame.data + at;
        p.stride[i + 1] = static_cast<int>(following);
        needed = at + planeBytes(following, rows, row);
        at += following * rows;
    }
    return {};
}

ErrorOr<Planes> planesOf(const RawFrame& frame) {
    const std::size_t row = tightStride(frame.format, frame.width);
    const std::size_t stride = frame.stride ? frame.stride : row;
    if (stride < row) return Error(_("a frame whose rows are shorter than its width"));
    Planes p;
    p.data[0] = frame.data;
    p.stride[0] = static_cast<int>(stride);
    std::size_t needed = planeBytes(stride, static_cast<std::size_t>(frame.height), row);
    if (isPlanar(frame.format)) TRY(chromaPlanes(frame, stride, p, needed));
    if (frame.size < needed) return shortFrame(frame);
    return p;
}

// Rows [y0, y0 + rows) of a raw frame as BGRX rows at out; y0 is even for the planar formats.
// libyuv's nonzero answer is a failure.
int convertRows(CameraPixelFormat format, const Planes& p, int width, int y0, int rows,
                std::uint8_t* out, int outStride) {
    auto at = [&](int plane, int y) {
        return p.data[plane] +
               static_cast<std::size_t>(p.stride[plane]) * static_cast<std::size_t>(y);
    };
    switch (format) {
        case CameraPixelFormat::YUY2:
            return libyuv::YUY2ToARGB(at(0, y0), p.stride[0], out, outStride, width, rows);
        case CameraPixelFormat::UYVY:
            return libyuv::UYVYToARGB(at(0, y0), p.stride[0], out, outStride, width, rows);
        case CameraPixelFormat::NV12:
            return libyuv::NV12ToARGB(at(0, y0), p.stride[0], at(1, y0 / 2), p.stride[1], out,
                                      outStride, width, rows);
        case CameraPixelFormat::I420:
            return libyuv::I420ToARGB(at(0, y0), p.stride[0], at(1, y0 / 2), p.stride[1],
                                      at(2, y0 / 2), p.stride[2], out, outStride, width, rows);
        // libyuv names formats by their order in a little-endian word: its "ARGB" is B, G, R, A
        // in memory (our BGRX) and its "ABGR" is R, G, B, A.
        case CameraPixelFormat::BGRx:
        case CameraPixelFormat::BGRA:
            return libyuv::ARGBCopy(at(0, y0), p.stride[0], out, outStride, width, rows);
        case CameraPixelFormat::RGBx:
        case CameraPixelFormat::RGBA:
            return libyuv::ABGRToARGB(at(0, y0), p.stride[0], out, outStride, width, rows);
        case CameraPixelFormat::MJPEG:
            break;
    }
    return -1;
}

ErrorOr<CGImageRef> decodeJPEG(const RawFrame& frame, int minWidth) {
    if (frame.size < 4 || frame.data[0] != 0xFF || frame.data[1] != 0xD8)
        return Error(ErrorCode::Corrupt, _("an MJPEG frame that is not a JPEG"));
    if (minWidth > 0) {
        auto live = decodeLiveJPEG({frame.data, frame.size}, minWidth);
        if (!live.isError() || !live.error().is(ErrorCode::Unsupported)) return live;
    }
    const TJDecoder decoder;
    tjhandle handle = decoder.handle;
    if (!handle) return Error(_("cannot start a JPEG decoder"));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, frame.data, static_cast<unsigned long>(frame.size), &width,
                            &height, &subsampling, &colorspace) != 0)
        return Error(ErrorCode::Corrupt,
                     formatText(_("a broken MJPEG frame (%s)"), tjGetErrorStr2(handle)));
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxImagePixels)
        return Error(_("an MJPEG frame of an unusable size"));
    // A frame far larger than its stream says would cost what the stream's size was chosen
    // to bound.
    if (frame.width > 0 && frame.height > 0 &&
        static_cast<std::int64_t>(width) * height >
            2 * static_cast<std::int64_t>(frame.width) * frame.height)
        return Error(formatText(_("an MJPEG frame larger than its stream (%s x %s)"),
                                std::to_string(width).c_str(), std::to_string(height).c_str()));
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
    if (!target.image) return Error(_("out of memory for a frame"));
    const int r =
        tjDecompress2(handle, frame.data, static_cast<unsigned long>(frame.size), target.pixels,
                      outWidth, static_cast<int>(target.image->bytesPerRow()), outHeight, TJPF_BGRX,
                      // A live picture is small and gone in a 30th of a second.
                      TJFLAG_FASTDCT | (outWidth < width ? TJFLAG_FASTUPSAMPLE : 0));
    // A warning means the data ran out or was damaged: the rest of the picture is made up.
    if (r != 0)
        return Error(ErrorCode::Corrupt,
                     formatText(_("a broken MJPEG frame (%s)"), tjGetErrorStr2(handle)));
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

// A higher rank is preferred, and it only settles ties in chooseCameraOffer(). Formats already in
// the target's byte order come first, since they need a plain copy; MJPEG comes last, as it has to
// be decoded.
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
        return Error(_("an empty or unusable frame"));
    if (frame.format == CameraPixelFormat::MJPEG) return decodeJPEG(frame, minWidth);

    auto planes = TRY(planesOf(frame));
    auto target = CGImage::allocate(frame.width, frame.height, CGPixelFormat::BGRX);
    if (!target.image) return Error(_("out of memory for a frame"));
    const int w = frame.width;
    if (convertRows(frame.format, planes, w, 0, frame.height, target.pixels,
                    static_cast<int>(target.image->bytesPerRow())) != 0)
        return Error(
            formatText(_("cannot convert a %s frame"), cameraPixelFormatName(frame.format)));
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
        if (o.size.width <= 0 || o.size.height <= 0 || area(o) > kMaxCameraPixels) continue;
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
        // %g drops needless zeros: 30 gives "640 x 480 YUY2 30 fps" and 7.5 gives "7.5 fps". An
        // unstated rate is left out of the text.
        std::snprintf(fps, sizeof fps, " %g fps", offer.framesPerSecond);
        text += fps;
    }
    return text;
}

// Declared ahead because the two functions below call it before its definition.
CGImageRef resizedTo(const CGImageRef& full, int width);

namespace {

// The most a band of a frame reduced for the live picture takes as BGRX.
constexpr std::size_t kBandBytes = 2 << 20;
// A live picture is at most this many times as tall as it is wide (a frame of an absurd shape
// is squeezed rather than given gigabytes).
constexpr int kLivePictureMaxShape = 4;

// The live picture's size for a raw frame: kLivePictureWidth wide at most, its shape kept.
PixelSize livePictureSize(int width, int height) {
    PixelSize size{std::min(width, kLivePictureWidth), 0};
    size.height = std::max(
        1, static_cast<int>(static_cast<std::int64_t>(height) * size.width / std::max(1, width)));
    size.height = std::min(size.height, size.width * kLivePictureMaxShape);
    return size;
}

// A raw frame reduced to `size` a band of rows at a time: each band of the picture's rows is
// converted from the frame's rows under it and averaged down, so only one band of the frame is
// ever BGRX, whatever its size.
ErrorOr<CGImageRef> reduceRawFrame(const RawFrame& frame, PixelSize size) {
    const Planes planes = TRY(planesOf(frame));
    auto target = CGImage::allocate(size.width, size.height, CGPixelFormat::BGRX);
    if (!target.image) return Error(_("out of memory for a frame"));
    const std::int64_t W = frame.width, H = frame.height, h = size.height;
    const std::size_t rowBytes = static_cast<std::size_t>(W) * 4;
    const double frameRowsPerRow = static_cast<double>(H) / static_cast<double>(h);
    const int rowsPerBand = std::max(
        1, static_cast<int>(static_cast<double>(kBandBytes) / (rowBytes * frameRowsPerRow)));
    const std::size_t bandRows = static_cast<std::size_t>(rowsPerBand * frameRowsPerRow) + 3;
    auto band = allocatePixels(rowBytes * bandRows);
    if (!band) return Error(_("out of memory for a frame"));
    const int outStride = static_cast<int>(target.image->bytesPerRow());
    for (std::int64_t j0 = 0; j0 < h; j0 += rowsPerBand) {
        const std::int64_t j1 = std::min<std::int64_t>(h, j0 + rowsPerBand);
        std::int64_t y0 = j0 * H / h;
        const std::int64_t y1 = std::min(H, (j1 * H + h - 1) / h);
        if (isPlanar(frame.format)) y0 &= ~std::int64_t{1};
        const int rows = static_cast<int>(std::max<std::int64_t>(1, y1 - y0));
        if (convertRows(frame.format, planes, frame.width, static_cast<int>(y0), rows, band.get(),
                        static_cast<int>(rowBytes)) != 0)
            return Error(
                formatText(_("cannot convert a %s frame"), cameraPixelFormatName(frame.format)));
        libyuv::ARGBScale(band.get(), static_cast<int>(rowBytes), frame.width, rows,
                          target.pixels + static_cast<std::size_t>(j0) * outStride, outStride,
                          size.width, static_cast<int>(j1 - j0), libyuv::kFilterBox);
    }
    return CGImageRef(std::move(target.image));
}

}  // namespace

ErrorOr<CGImageRef> convertLiveFrame(const RawFrame& frame) {
    if (frame.format == CameraPixelFormat::MJPEG) {
        auto picture = convertFrame(frame, kLiveJPEGWidth);
        if (picture.isError()) return picture;
        return resizedTo(picture.value(), kLivePictureWidth);
    }
    if (!frame.data || frame.width <= 0 || frame.height <= 0 ||
        static_cast<std::int64_t>(frame.width) * frame.height > kMaxImagePixels)
        return Error(_("an empty or unusable frame"));
    const PixelSize size = livePictureSize(frame.width, frame.height);
    if (size == PixelSize{frame.width, frame.height}) return convertFrame(frame, 0);
    return reduceRawFrame(frame, size);
}

CGImageRef previewOf(const CGImageRef& full, int width) {
    // Unlike resizedTo(), this never enlarges: a width at or above the picture's own gives back
    // the same image, not a copy.
    if (!full || width <= 0 || width >= full->width()) return full;
    return resizedTo(full, width);
}

CGImageRef resizedTo(const CGImageRef& full, int width) {
    if (!full || width <= 0 || width == full->width()) return full;
    // Keeps the proportions, rounding down: 1920 x 1080 at width 640 gives 640 * 1080 / 1920 =
    // 360. The product is taken in 64 bits so it cannot overflow, and a very flat picture still
    // gets one row.
    const int height = std::max(
        1, static_cast<int>(static_cast<std::int64_t>(width) * full->height() / full->width()));
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    // Without memory for the scaled picture the original is returned, so a caller can receive a
    // width other than the one it asked for.
    if (!target.image) return full;
    libyuv::ARGBScale(full->row(0), static_cast<int>(full->bytesPerRow()), full->width(),
                      full->height(), target.pixels, static_cast<int>(target.image->bytesPerRow()),
                      width, height, libyuv::kFilterBilinear);
    return target.image;
}

}  // namespace platform
